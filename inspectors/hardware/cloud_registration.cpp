// The vocabulary of the cloud provider (cloud_provider.h), in registration order. "cloud
// provider" depends on the kept cloud state, its refreshes and the settings that change it;
// the rest is read from that state and has no dependency function, so nothing that uses it is
// taken as unchanged from an earlier evaluation.
#include "inspectors/hardware/cloud_provider.h"
#include "inspectors/markup/json_value.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::markup;
using namespace orv::http;

namespace orv::hardware {

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using S = inspector_string;
using P = cloud_provider;
using D = instance_data;
constexpr FingerprintFunction unknown = nullptr;

S name_of_provider(const P& p) {
  return p.GetName();
}
S unique_id_of_provider(const P& p) {
  return p.GetUniqueID();
}
S version_of_provider(const P& p) {
  return p.GetVersion();
}
S region_of_provider(const P& p) {
  return p.GetRegion();
}
S privateIP_of_provider(const P& p) {
  return p.GetPrivateIP();
}
D instance_data_of_provider(const P& p) {
  return D(p);
}
json_value json_of_instance_data(const D& d) {
  return json_value(d.document);
}
json_value instance_data_from_path(const S& path, const D& d) {
  return JSONFromPath(path, json_value(d.document));
}

// The members of the document, as "keys" of a json value gives them.
struct instance_data_iterator {
  json_key_iterator keys;
  bool First(InspectorResult<json_key> result, const D& d) {
    return keys.First(result, json_value(d.document));
  }
  bool Next(InspectorResult<json_key> result, const D& d) {
    return keys.Next(result, json_value(d.document));
  }
};

// clang-format off
Type<P, FingerprintingChoice::None> cloud_provider_type;
Type<D, FingerprintingChoice::None> instance_data_type;
GlobalProperty<P> makeCloudProvider("cloud provider", "cloud providers", &CloudProvider_of_world, &DependsOn<cloudProviderDependency>);
Property<P, S> make_provider_name_of("name", "names", &name_of_provider, unknown);
Property<P, S> make_provider_unique_id_of("unique id", "unique ids", &unique_id_of_provider, unknown);
Property<P, S> make_provider_version_of("version", "versions", &version_of_provider, unknown);
Property<P, S> make_provider_region_of("region", "regions", &region_of_provider, unknown);
Property<P, S> make_provider_privateIP_of("private ip", "private ips", &privateIP_of_provider, unknown);
Property<P, D> make_instanceData("instance data", "instances data", &instance_data_of_provider, unknown);
Property<D, json_value> make_json_of("json", "jsons", &json_of_instance_data, unknown);
NamedProperty<D, json_value, S> pathInstanceData("path", "paths", &instance_data_from_path, unknown);
IteratedPropertyOf<instance_data_iterator, D, json_key> instanceDataKeysIterator(
    "key", "keys", &instance_data_iterator::First, &instance_data_iterator::Next, unknown);
// clang-format on

}  // namespace

}  // namespace orv::hardware
