// The cloud provider over fixture machines: an SMBIOS table (the firmware texts the hypervisor
// and the guess read), a machine root (the processor flags) and a cloud area of the test's
// own that records the guess it is given and answers as each row says.
#include "inspectors/hardware/cloud_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspectors/hardware/cloud_context.h"
#include "inspectors/hardware/hypervisor.h"
#include "inspectors/hardware/machine_sources.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/inspectors/dmi_fixtures.h"
#include "testing/inspectors/dmi_machine.h"
#include "testing/net/loopback_peers.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::http;

namespace orv::hardware {

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using dmi_fixture::Structure;

constexpr auto kAws = CloudProviderName::AmazonWebServices;
constexpr auto kAzure = CloudProviderName::MicrosoftAzure;
constexpr auto kGoogle = CloudProviderName::GoogleCloudPlatform;
constexpr auto kPremises = CloudProviderName::OnPremises;
constexpr auto kUnknown = CloudProviderName::Unknown;
constexpr auto kNone = CloudProviderName::Unrecognized;

// The cloud area: what it was asked, and what it answers.
class FakeCloud : public InspectorCloudContext {
 public:
  bool GetCloudDataRefresh() const override { return refresh; }
  CloudData GetCloudInspectorData(CloudProviderName candidate) const override {
    asked.push_back(candidate);
    refresh = false;
    if (fail)
      throw std::runtime_error("no network");
    CloudData data;
    data.provider = answerProvider ? *answerProvider : candidate;
    data.document = MakeUString(
        UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(document.data()),
                         reinterpret_cast<const uint8_t*>(document.data()) + document.size()));
    return data;
  }

  mutable bool refresh = false;
  mutable std::vector<CloudProviderName> asked;
  const CloudProviderName* answerProvider = nullptr;
  std::string document = "{}";
  bool fail = false;
};

struct Context : InspectorContext, ORVSettingsContext, FakeCloud {};
struct NoCloudContext : InspectorContext, ORVSettingsContext {};

struct World {
  TemporarySettingsRoot settings;
  Context context;
  NoCloudContext noCloud;
  TempFolder root;
};

World& TheWorld() {
  static World world;
  return world;
}

const char* vendorNow = "";
std::string FixtureVendor() {
  return vendorNow;
}
std::string overrideNow;
std::string FixtureOverride() {
  return overrideNow;
}

// The firmware texts of a machine: BIOS version, board product, system maker and product.
std::string Table(const std::string& bios, const std::string& board, const std::string& maker,
                  const std::string& product = "Model") {
  std::string b = Structure(0, 0, 0x18, {"Vendor", bios});
  b[4] = 1;
  b[5] = 2;
  b[8] = 0;
  std::string s = Structure(1, 1, 0x1B, {maker, product});
  s[4] = 1;
  s[5] = 2;
  for (int at : {6, 7, 0x19, 0x1A})
    s[at] = 0;
  std::string m = Structure(2, 2, 0x0F, {board});
  for (int at : {4, 6, 7, 8, 0x0A})
    m[at] = 0;
  m[5] = 1;
  return b + s + m + Structure(127, 3, 4, {});
}

// A fresh process as far as the cloud provider knows: the machine given, nothing kept.
void Machine(const std::string& table, const char* vendor, const std::string& override = "") {
  World& w = TheWorld();
  dmi_machine::Install(table);
  SetMachineRoot(w.root.Path());
  vendorNow = vendor;
  overrideNow = override;
  SetHypervisorVendorSource(&FixtureVendor);
  SetHypervisorOverrideSource(&FixtureOverride);
  ForgetCloudProviderState();
  w.context.asked.clear();
  w.context.refresh = false;
  w.context.fail = false;
  w.context.answerProvider = nullptr;
  w.context.document = "{}";
}

std::string Evaluate(const std::string& text, const InspectorContext* context = nullptr) {
  return expression_table::Evaluate(text, {}, context ? context : &TheWorld().context);
}

struct Guess {
  const char* id;
  const char* bios;
  const char* board;
  const char* maker;
  const char* vendor;    // the processor's hypervisor signature
  const char* override;  // the hypervisor override setting
  CloudProviderName candidate;
  const char* name;  // the name when the cloud area answers the guess back
};

const Guess kGuesses[] = {
    {"physical", "2.1.0", "0X3D66", "Dell Inc.", "", "", kPremises, "On Premises"},
    {"kvm-google-bios", "Google", "", "QEMU", "KVMKVMKVM", "", kGoogle, "Google Cloud Platform"},
    {"kvm-google-any-case", "1.0", "GoOgLe board", "QEMU", "KVMKVMKVM", "", kGoogle,
     "Google Cloud Platform"},
    {"kvm-amazon-maker", "1.0", "", "QEMU Amazon", "KVMKVMKVM", "", kAws, "Amazon Web Services"},
    {"kvm-both-markers", "amazon", "", "QEMU google", "KVMKVMKVM", "", kGoogle,
     "Google Cloud Platform"},
    {"kvm-no-marker", "1.0", "", "QEMU", "KVMKVMKVM", "", kGoogle, "Google Cloud Platform"},
    {"qemu-no-marker", "1.0", "", "QEMU", "", "", kUnknown, "Unknown"},
    {"qemu-amazon", "1.0", "amazon", "QEMU", "", "", kAws, "Amazon Web Services"},
    {"xen-no-marker", "1.0", "", "Xen", "", "", kUnknown, "Unknown"},
    {"hyper-v", "1.0", "Virtual Machine", "Microsoft Corporation", "", "", kAzure,
     "Microsoft Azure"},
    {"vmware", "1.0", "", "VMware, Inc.", "", "", CloudProviderName::VMware, "VMware"},
    {"virtualbox", "1.0", "VirtualBox", "Oracle", "", "", CloudProviderName::VirtualBox,
     "VirtualBox"},
    {"nutanix", "1.0", "", "Nutanix", "", "", CloudProviderName::Nutanix, "Nutanix"},
    {"google-engine", "1.0", "", "Google", "", "", kGoogle, "Google Cloud Platform"},
    {"nitro", "1.0", "", "Amazon EC2", "", "", kAws, "Amazon Web Services"},
    // Firmware bytes that are no UTF-8 hold no marker and spoil nothing.
    {"kvm-bytes-not-text", "\xff\xfe Google", "", "QEMU", "KVMKVMKVM", "", kGoogle,
     "Google Cloud Platform"},
    {"qemu-amazon-after-bad-bytes", "1.0", "\xc3 amazon", "QEMU", "", "", kAws,
     "Amazon Web Services"},
    {"override-only", "2.1.0", "0X3D66", "Dell Inc.", "", "SomeVisor", kUnknown, "Unknown"},
};

void PrintTo(const Guess& g, std::ostream* os) {
  *os << g.id;
}

class CloudGuess : public ::testing::TestWithParam<Guess> {};

TEST_P(CloudGuess, CandidateFromHypervisorAndFirmware) {
  const Guess& g = GetParam();
  Machine(Table(g.bios, g.board, g.maker), g.vendor, g.override);
  EXPECT_EQ(Evaluate("name of cloud provider"), std::string("string: ") + g.name);
  ASSERT_EQ(TheWorld().context.asked.size(), 1u);
  EXPECT_EQ(TheWorld().context.asked[0], g.candidate);
}

INSTANTIATE_TEST_SUITE_P(Table, CloudGuess, ::testing::ValuesIn(kGuesses),
                         [](const ::testing::TestParamInfo<Guess>& info) {
                           std::string id = info.param.id;
                           for (char& c : id)
                             if (c == '-')
                               c = '_';
                           return id;
                         });

struct Items {
  const char* id;
  CloudProviderName provider;
  const char* document;
  const char* expression;
  const char* answer;
};

const char kAwsDoc[] =
    R"({"instanceId": "i-0abc", "version": "2017-09-30", "region": "eu-west-1",
        "privateIp": "10.0.0.7", "tags": {"b": 2, "a": [true]}})";
const char kAzureDoc[] =
    R"({"compute": {"vmId": "vm-1", "version": "7.1", "location": "westeurope"},
        "network": {"interface": [{"ipv4": {"ipAddress": [{"privateIpAddress": 17}]}}]}})";
const char kGoogleDoc[] =
    R"({"id": 42, "zone": "projects/1/zones/europe-west4-a",
        "networkInterfaces": [{"ip": "10.1.2.3"}]})";
constexpr const char* kBadPath = "error: InvalidJSONPath";

const Items kItems[] = {
    {"aws-id", kAws, kAwsDoc, "unique id of cloud provider", "string: i-0abc"},
    {"aws-version", kAws, kAwsDoc, "version of cloud provider", "string: 2017-09-30"},
    {"aws-region", kAws, kAwsDoc, "region of cloud provider", "string: eu-west-1"},
    {"aws-ip", kAws, kAwsDoc, "private ip of cloud provider", "string: 10.0.0.7"},
    {"aws-missing", kAws, "{}", "region of cloud provider", kBadPath},
    {"aws-keys", kAws, kAwsDoc, "names of keys of instance data of cloud provider",
     "plural string: instanceId | privateIp | region | tags | version"},
    {"aws-path", kAws, kAwsDoc, "path \"$.tags\" of instance data of cloud provider",
     "json value: {\"a\":[true],\"b\":2}"},
    {"aws-path-none", kAws, kAwsDoc, "path \"$.nothing\" of instance data of cloud provider",
     kBadPath},
    {"aws-json", kAws, R"({"a":1})", "json of instance data of cloud provider",
     "json value: {\"a\":1}"},
    {"azure-id", kAzure, kAzureDoc, "unique id of cloud provider", "string: vm-1"},
    {"azure-version", kAzure, kAzureDoc, "version of cloud provider", "string: 7.1"},
    {"azure-region", kAzure, kAzureDoc, "region of cloud provider", "string: westeurope"},
    {"azure-ip-number", kAzure, kAzureDoc, "private ip of cloud provider", "string: 17"},
    {"google-id-number", kGoogle, kGoogleDoc, "unique id of cloud provider", "string: 42"},
    {"google-version-empty", kGoogle, kGoogleDoc, "version of cloud provider", "string: "},
    {"google-zone", kGoogle, kGoogleDoc, "region of cloud provider",
     "string: projects/1/zones/europe-west4-a"},
    {"google-ip", kGoogle, kGoogleDoc, "private ip of cloud provider", "string: 10.1.2.3"},
    {"premises-empty", kPremises, "{}",
     "(unique id of it, version of it, region of it, "
     "private ip of it) of cloud provider",
     "( string, string, string, string ): , , , "},
    {"premises-no-keys", kPremises, "{}", "number of keys of instance data of cloud provider",
     "integer: 0"},
    {"unrecognized-empty", kNone, "{}", "region of cloud provider", "string: "},
};

void PrintTo(const Items& i, std::ostream* os) {
  *os << i.id;
}

class CloudItems : public ::testing::TestWithParam<Items> {};

TEST_P(CloudItems, ItemsAtTheProvidersPaths) {
  const Items& i = GetParam();
  Machine(Table("1.0", "", "Dell Inc."), "");
  TheWorld().context.answerProvider = &i.provider;
  TheWorld().context.document = i.document;
  EXPECT_EQ(Evaluate(i.expression), i.answer);
}

INSTANTIATE_TEST_SUITE_P(Table, CloudItems, ::testing::ValuesIn(kItems),
                         [](const ::testing::TestParamInfo<Items>& info) {
                           std::string id = info.param.id;
                           for (char& c : id)
                             if (c == '-')
                               c = '_';
                           return id;
                         });

TEST(CloudState, KeptUntilARefreshIsDue) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  Context& cloud = TheWorld().context;
  cloud.answerProvider = &kAws;
  cloud.document = R"({"region": "r1"})";
  EXPECT_EQ(Evaluate("region of cloud provider"), "string: r1");
  cloud.document = R"({"region": "r2"})";
  EXPECT_EQ(Evaluate("region of cloud provider"), "string: r1");
  EXPECT_EQ(cloud.asked.size(), 1u);
  cloud.refresh = true;
  EXPECT_EQ(Evaluate("region of cloud provider"), "string: r2");
  EXPECT_EQ(cloud.asked.size(), 2u);
}

TEST(CloudState, AValueKeepsItsDocument) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  Context& cloud = TheWorld().context;
  cloud.answerProvider = &kAws;
  cloud.document = R"({"a": 1})";
  cloud.refresh = true;
  // The second "cloud provider" refreshes while the first value's document is held.
  EXPECT_EQ(Evaluate("(json of instance data of it, (json of instance data of it) of (cloud "
                     "provider whose (true)), json of instance data of it) of cloud provider"),
            "( json value, json value, json value ): {\"a\":1}, {\"a\":1}, {\"a\":1}");
}

TEST(CloudState, AFailedRefreshLeavesUnrecognized) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  Context& cloud = TheWorld().context;
  cloud.fail = true;
  EXPECT_EQ(Evaluate("name of cloud provider"),
            "error: cloud provider inspector failed to retrieve data");
  cloud.fail = false;
  EXPECT_EQ(Evaluate("name of cloud provider"), "string: Unrecognized");
  EXPECT_EQ(Evaluate("number of keys of instance data of cloud provider"), "integer: 0");
  EXPECT_EQ(cloud.asked.size(), 1u);
  // Text that is no JSON fails the same way.
  cloud.refresh = true;
  cloud.answerProvider = &kAws;
  cloud.document = "{not json";
  EXPECT_EQ(Evaluate("name of cloud provider"),
            "error: cloud provider inspector failed to retrieve data");
  EXPECT_EQ(Evaluate("name of cloud provider"), "string: Unrecognized");
}

TEST(CloudState, UnreadableFirmwareFailsTheRefresh) {
  Machine(Table("1.0", "", "QEMU"), "KVMKVMKVM");
  dmi_machine::Break();
  EXPECT_EQ(Evaluate("name of cloud provider"),
            "error: cloud provider inspector failed to retrieve data");
  EXPECT_EQ(TheWorld().context.asked.size(), 0u);
  EXPECT_EQ(Evaluate("name of cloud provider"), "string: Unrecognized");
}

TEST(CloudState, NoCloudAreaIsNoContext) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  EXPECT_EQ(Evaluate("exists cloud provider", &TheWorld().noCloud), "error: No inspector context.");
}

void SetSwitch(const char* value) {
  ASSERT_TRUE(SetSettingValueString(
      U8("_ORVClient_Inspector_DisableCloudProvider"),
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(value),
                       reinterpret_cast<const uint8_t*>(value) + std::strlen(value))));
}

TEST(CloudSwitch, OnlyExactlyOneSwitchesItOff) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  struct Case {
    const char* value;
    const char* answer;
  };
  const Case kCases[] = {{"1", "error: cloud provider inspector is disabled"},
                         {"0", "string: On Premises"},
                         {"yes", "string: On Premises"},
                         {"1 ", "string: On Premises"},
                         {"", "string: On Premises"}};
  for (const Case& c : kCases) {
    SetSwitch(c.value);
    EXPECT_EQ(Evaluate("name of cloud provider"), c.answer) << "[" << c.value << "]";
  }
  SetSwitch("1");
  EXPECT_EQ(Evaluate("exists cloud provider"), "error: cloud provider inspector is disabled");
  SetSwitch("");
}

std::uint32_t DependencyState() {
  GlobalDependency::FixDependencyNumbers();
  for (std::uint32_t n = 0;; ++n) {
    const GlobalDependency* d = LookupGlobalDependency(n);
    if (d == nullptr) {
      ADD_FAILURE() << "no CloudProviderProperties";
      return 0;
    }
    if (d->name == ConstData("CloudProviderProperties")) {
      Fingerprinter f;
      InspectorContextMaintainer scope(&TheWorld().context);
      d->fingerprint(f);
      return f.sum;
    }
  }
}

// Earlier answers may only be reused while the switch, the hypervisor override and the
// kept state stay as they were.
TEST(CloudDependency, SeesRefreshesAndSettings) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  Context& cloud = TheWorld().context;
  EXPECT_EQ(Evaluate("name of cloud provider"), "string: On Premises");
  const std::uint32_t settled = DependencyState();
  EXPECT_EQ(DependencyState(), settled);
  cloud.refresh = true;
  const std::uint32_t due = DependencyState();
  EXPECT_NE(due, settled);
  EXPECT_EQ(Evaluate("name of cloud provider"), "string: On Premises");
  EXPECT_NE(DependencyState(), due);
  EXPECT_NE(DependencyState(), settled);  // a refresh was made since
  const std::uint32_t refreshed = DependencyState();
  SetSwitch("0");
  EXPECT_NE(DependencyState(), refreshed);
  SetSwitch("");
  overrideNow = "KVM";
  EXPECT_NE(DependencyState(), refreshed);
  overrideNow.clear();
}

// The agent's own cloud context behind the inspector, its services played by a loopback peer.
TEST(CloudEndToEnd, AnAwsGuestAnswersFromItsMetadataService) {
  ORV_REQUIRE_TOOL("python3");
  Machine(Table("1.0", "", "Amazon EC2"), "");
  ScriptedHttpPeer peer(R"({"lifetime": 60, "connections": [
      {"exchanges": [{"status": 200, "headers": [["Content-Length", "3"]], "body": "tok"}]},
      {"exchanges": [{"status": 200, "headers": [["Content-Length", "23"]],
                      "body": "{\"region\": \"eu-west-1\"}"}]}]})");
  struct PeerContext : InspectorContext, ORVSettingsContext, ClientCloudContext {
    PeerContext(const FileLocation& folder, const CloudEndpoints& endpoints)
        : ClientCloudContext(folder, endpoints) {}
  };
  // No request may leave the machine: every provider's address is the peer's.
  const std::string azure = peer.Url("/metadata/instance");
  ASSERT_TRUE(SetSettingValueString(
      U8("_ORVClient_CloudContext_AzureIMDSVersion"),
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(azure.data()),
                       reinterpret_cast<const uint8_t*>(azure.data()) + azure.size())));
  OptionCache::The().MarkForReload();
  TempFolder global;
  CloudEndpoints endpoints;
  endpoints.aws = peer.Url("");
  endpoints.google = peer.Url("");
  PeerContext context(LocationAt(global.Path()), endpoints);
  EXPECT_EQ(Evaluate("(name of it, region of it) of cloud provider", &context),
            "( string, string ): Amazon Web Services, eu-west-1");
  EXPECT_EQ(peer.Accepted(), 2);
}

// Whether "exists cloud provider", evaluated with a fingerprint, still seems to hold after
// change.
template <class Change>
bool SeemsUnchangedAfter(Change change) {
  const std::string text = "exists cloud provider";
  InspectorExpression* e = Create_New_Inspector_Expression(&TheWorld().context);
  auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  InspectionFingerprint fingerprint;
  EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &fingerprint), nullptr);
  change();
  const bool unchanged = Inspector_Expression_Seems_Unchanged(e, &fingerprint);
  Delete_Inspector_Expression(e);
  return unchanged;
}

TEST(CloudDependency, ARefreshDueMakesEarlierAnswersStale) {
  Machine(Table("1.0", "", "Dell Inc."), "");
  EXPECT_TRUE(SeemsUnchangedAfter([] {}));
  EXPECT_FALSE(SeemsUnchangedAfter([] { TheWorld().context.refresh = true; }));
  TheWorld().context.refresh = false;
  EXPECT_FALSE(SeemsUnchangedAfter([] { SetSwitch("1"); }));
  SetSwitch("");
}

}  // namespace

}  // namespace orv::hardware
