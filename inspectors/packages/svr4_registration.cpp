// The vocabulary of the SVR4 package database (svr4_packages.h), in registration order. The
// world property, the cast and the list of all packages read the machine and carry no
// fingerprint; every other property depends on its object and argument alone, and a
// database value is fingerprinted by its directory and that directory's change time.
#include "inspectors/packages/svr4_packages.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using Db = packagedb;
using P = packageinfo;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

Type<Db, FingerprintingChoice::ByBytes> packagedbType;
Type<P, FingerprintingChoice::None> packageinfoType;
Type<patch, FingerprintingChoice::None> patchType;
GlobalProperty<Db> makePkgdb("pkgdb", "pkgdbs", &packagedb_of_world, unknown);
Cast<P, S> asPkgString("string", &AsString, unknown);
IteratedPropertyOf<packageinfo_iterator, Db, P> packages("pkginfo", "pkginfos",
                                                         &packageinfo_iterator::First,
                                                         &packageinfo_iterator::Next, unknown);
NamedProperty<Db, P, S> packageOfPackagedb("pkginfo", "pkginfos", &package_of_packagedb, depends);
IteratedPropertyOf<patch_id_of_db_iterator, Db, S> patchIdsOfDb("patch id", "patch ids",
                                                                &patch_id_of_db_iterator::First,
                                                                &patch_id_of_db_iterator::Next,
                                                                depends);
NamedProperty<Db, S, S> patchIdOfPackagedb("patch id", "patch ids", &patch_id_of_packagedb,
                                           depends);
NamedProperty<P, S, S> paramOfPackageinfo("param", "params", &param_of_packageinfo, depends);
Property<P, S> pkginstOfPackageinfo("pkginst", "pkginsts", &pkginst_of_packageinfo, depends);
Property<P, S> nameOfPackageinfo("name", "names", &name_of_packageinfo, depends);
Property<P, S> archOfPackageinfo("arch", "archs", &arch_of_packageinfo, depends);
Property<P, S> versionOfPackageinfo("version", "versions", &version_of_packageinfo, depends);
Property<P, S> vendorOfPackageinfo("vendor", "vendors", &vendor_of_packageinfo, depends);
Property<P, S> catgOfPackageinfo("category", "categories", &catg_of_packageinfo, depends);
IteratedPropertyOf<patch_id_iterator, P, S> patchIdsOf("patch id", "patch ids",
                                                       &patch_id_iterator::First,
                                                       &patch_id_iterator::Next, depends);
NamedProperty<P, S, S> patchIdOfPackageinfo("patch id", "patch ids", &patch_id_of_packageinfo,
                                            depends);
IteratedPropertyOf<patch_of_db_iterator, Db, patch> patchesOfDb("patch", "patches",
                                                                &patch_of_db_iterator::First,
                                                                &patch_of_db_iterator::Next,
                                                                depends);
NamedProperty<Db, patch, S> patchOfPackagedb("patch", "patches", &patch_of_packagedb, depends);
IteratedPropertyOf<patch_iterator, P, patch> patchesOf("patch", "patches", &patch_iterator::First,
                                                       &patch_iterator::Next, depends);
NamedProperty<P, patch, S> patchOfPackageinfo("patch", "patches", &patch_of_packageinfo, depends);
Property<patch, S> baseOfPatch("base", "bases", &base_of_patch, depends);
IteratedPropertyOf<revision_iterator, patch, S> revisionsOf("revision", "revisions",
                                                            &revision_iterator::First,
                                                            &revision_iterator::Next, depends);
NamedProperty<patch, S, S> revisionOfPatch("revision", "revisions", &revision_of_patch, depends);
Property<patch, S> greatestRevisionOfPatch("greatest revision", "greatest revisions",
                                           &greatest_revision_of_patch, depends);
Property<patch, S> leastRevisionOfPatch("least revision", "least revisions",
                                        &least_revision_of_patch, depends);

}  // namespace

}  // namespace orv::packages
