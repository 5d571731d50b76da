// The vocabulary of swap, pending login and the BIOS (swap.h), in registration order. The
// world properties read the machine (or its cache) and have no fingerprint; the amounts
// depend on the swap value alone.
#include "inspectors/network/swap.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::network {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
constexpr FingerprintFunction NoFingerprint = nullptr;

Type<swap_info, FingerprintingChoice::None> swapType;
GlobalProperty<swap_info> swapOfWorld("swap", "swaps", &Swap_of_world, NoFingerprint);
Property<swap_info, integer> size("size", "sizes", &Total_of_swap, DependsOnlyOnParameters);
Property<swap_info, integer> total("total amount", "total amounts", &Total_of_swap,
                                   DependsOnlyOnParameters);
Property<swap_info, integer> used("used amount", "used amounts", &Used_of_swap,
                                  DependsOnlyOnParameters);
Property<swap_info, integer> freeAmount("free amount", "free amounts", &Free_of_swap,
                                        DependsOnlyOnParameters);

GlobalProperty<boolean> pendingLogin("pending login", "pending logins", &PendingLogin_of_world,
                                     NoFingerprint);

Type<bios, FingerprintingChoice::None> biosType;
GlobalProperty<bios> biosOfWorld("bios", "bioses", &Bios_of_world, NoFingerprint);
Property<bios, S> date("date", "dates", &Date_of, NoFingerprint);
Property<bios, S> version("version", "versions", &Version_of, NoFingerprint);
Cast<bios, S> asString("string", &AsString, DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::network
