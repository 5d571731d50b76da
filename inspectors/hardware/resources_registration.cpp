// The vocabulary of processors, memory and power (processors.h, memory_power.h): one line per
// registration, in registration order. The world properties read the machine again (no
// fingerprint); what they give depends on the value alone.
#include "inspectors/hardware/memory_power.h"
#include "inspectors/hardware/processors.h"
#include "inspectors/network/operating_system.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::network;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::hardware {

namespace {

using P = processor;
using C = cpupackage;
using S = inspector_string;
using I = integer;
using B = boolean;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

// An empty field means that the reading found nothing, so the property does not exist instead of
// giving an empty string.
S NonEmpty(const std::string& text) {
  if (text.empty())
    throw NoSuchObject();
  return SystemText(text);
}
S Type_of(const P& p) {
  return NonEmpty(p.type);
}
S State_of(const P& p) {
  return NonEmpty(p.state);
}
S Fputype_of(const P& p) {
  return NonEmpty(p.fputype);
}
S Brand_of(const P& p) {
  return NonEmpty(p.brand);
}
// Without a brand the machine's architecture stands in for the family name; if that is empty too,
// Type_of throws.
S FamilyName_of(const P& p) {
  return p.familyName.empty() ? Type_of(p) : SystemText(p.familyName);
}
hertz Speed_of(const P& p) {
  // Zero is the default of a processor whose cpuinfo block is absent or shows no usable rate.
  if (p.speed == 0)
    throw NoSuchObject();
  // Megahertz to hertz in 64 bits: 4600 gives 4600000000, which 32 bits could not hold.
  return hertz(I(p.speed * 1000000));
}
// The kernel's number, which starts at 0 on common machines, whereas Number_of gives the position
// counted from 1. With "0-3" present, processor 4 has id 3 and index 4.
I Id_of(const P& p) {
  if (p.id == -1)
    throw NoSuchObject();
  return I(p.id);
}
I Number_of(const P& p) {
  if (p.id == -1)
    throw NoSuchObject();
  return I(p.index);
}

// Only -1 stands for a missing figure; an amount of 0 is a valid answer. The same holds for used
// and free.
I Total_of_ram(const ram_info& r) {
  if (r.total == -1)
    throw NoSuchObject();
  return I(r.total);
}
I Used_of_ram(const ram_info& r) {
  if (r.used == -1)
    throw NoSuchObject();
  return I(r.used);
}
I Free_of_ram(const ram_info& r) {
  if (r.free == -1)
    throw NoSuchObject();
  return I(r.free);
}

// The flag tests are independent of each other and ignore the level. Flags of 0x03 are both full
// and normal here, while PowerLevelText names only the first battery bit set.
B full_of(const power_level& p) {
  return B((p.flags & kFullBattery) != 0);
}
B normal_of(const power_level& p) {
  return B((p.flags & kNormalBattery) != 0);
}
B low_of(const power_level& p) {
  return B((p.flags & kLowBattery) != 0);
}
B plugged_of(const power_level& p) {
  return B((p.flags & kPluggedIn) != 0);
}
B ups_of(const power_level& p) {
  return B((p.flags & kOnUps) != 0);
}
// The text is composed by PowerLevelText, so the cast follows its order of precedence and not the
// single flag tests above.
S AsString(const power_level& p) {
  return SystemText(PowerLevelText(p));
}

Type<P, FingerprintingChoice::None> processorType;
Type<C, FingerprintingChoice::None> cpupackageType;
// Processor 1 through the cache, hence the first number of the present list, even if that
// processor is offline.
GlobalProperty<P> mainProcessor("main processor", "main processors", &Processor_of_world, unknown);
// One name, two forms: with a number the processor comes from the cache, while the iterated form
// below makes each processor anew.
NumberedGlobalProperty<P> processorOf("processor", "processors", &Processor_of, unknown);
IteratedPropertyOfWorld<processor_iterator, P> processors("processor", "processors",
                                                          &processor_iterator::First,
                                                          &processor_iterator::Next, depends);
// type, family and model share one function and always agree: each is the machine name that uname
// reports.
Property<P, S> typeOf("type", "types", &Type_of, unknown);
Property<P, S> familyOf("family", "families", &Type_of, unknown);
Property<P, S> modelOf("model", "models", &Type_of, unknown);
Property<P, hertz> speedOf("speed", "speeds", &Speed_of, unknown);
Property<P, I> idOf("id", "ids", &Id_of, unknown);
// Registered with Number_of, so "index" is the number that "processor n" accepts; "id" is not.
Property<P, I> indexOf("index", "indexes", &Number_of, unknown);
Property<P, S> stateOf("state", "states", &State_of, unknown);
Property<P, S> fputypeOf("fputype", "fputypes", &Fputype_of, unknown);
Property<P, S> brandOf("brand string", "brand strings", &Brand_of, unknown);
Property<P, S> familyNameOf("family name", "family names", &FamilyName_of, unknown);
GlobalProperty<C> cpupackageOf("cpupackage", "cpupackages", &CPUPackage_of_world, unknown);
// These functions report a missing value by returning false, unlike the processor properties
// above, which throw. They read the counts that evaluating cpupackage has gathered.
Property<C, I> countOf("count", "counts", &CountOfPackages, unknown);
Property<C, I> coreOf("core", "cores", &CoresOfPackages, unknown);
Property<C, I> threadOf("thread", "threads", &ThreadsOfPackages, unknown);
Property<C, B> smtCapable("smt capable", "smt capables", &SMTCapablePackages, unknown);
Property<C, B> smtEnabled("smt enabled", "smt enableds", &SMTEnabledPackages, unknown);

Type<ram_info, FingerprintingChoice::None> ram_info_type;
GlobalProperty<ram_info> makeRam("ram", "rams", &Ram_of_world, unknown);
// A second name for the same reading; each evaluation of either name reads the memory figures
// afresh.
GlobalProperty<ram_info> makeRam2("random access memory", "random access memories", &Ram_of_world,
                                  unknown);
// size and total amount are the same figure under two names.
Property<ram_info, I> sizeOfRam("size", "sizes", &Total_of_ram, depends);
Property<ram_info, I> totalOfRam("total amount", "total amounts", &Total_of_ram, depends);
Property<ram_info, I> usedOfRam("used amount", "used amounts", &Used_of_ram, depends);
Property<ram_info, I> freeOfRam("free amount", "free amounts", &Free_of_ram, depends);

Type<power_level, FingerprintingChoice::None> power_level_type;
GlobalProperty<power_level> makePowerLevel("power level", "power levels", &PowerLevel_of_world,
                                           depends);
// Makes "power level as string" available.
Cast<power_level, S> asPSString("string", &AsString, depends);
Property<power_level, B> isFull("full", "fulls", &full_of, depends);
Property<power_level, B> isNormal("normal", "normals", &normal_of, depends);
Property<power_level, B> isLow("low", "lows", &low_of, depends);
Property<power_level, B> isPlugged("plugged", "pluggeds", &plugged_of, depends);
Property<power_level, B> isUps("ups", "upss", &ups_of, depends);

}  // namespace

}  // namespace orv::hardware
