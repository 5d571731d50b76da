#pragma once

// ZoneAPI: what the kernel says of live zones (their ids, names and attributes). Linux has
// no zones: the machine's answer is that of a system whose only zone is the global one,
// id 0, named "global", running, with init process 1, shared IP (flags 0) and empty boot
// arguments; it knows no brand, memory cap or scheduling class (NoSuchObject, as for an
// attribute the kernel does not know). Tests install a ZoneAPI of their own (SetZoneAPI).
//
// Failures: NoSuchObject for a zone id or attribute that does not exist; ZoneGetattrError
// for any other failure of an attribute or name query; ZoneListGetFailure when the id list
// cannot be read. Both errors end an evaluation with their own text.
//
// Example:
//   const ZoneAPI& api = ZoneAPI::the();
//   for (int id : api.zone_list()) Show(api.getzonenamebyid(id));
//
// Threads: the evaluating thread; SetZoneAPI before evaluations start.

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::system {

class ZoneAPIAccessFailure : public types::InspectorDefinedError {};

class ZoneGetattrError : public ZoneAPIAccessFailure {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Can not get Solaris zone attribute");
  }
};

class ZoneListGetFailure : public ZoneAPIAccessFailure {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Can not get Solaris zone list");
  }
};

class ZoneAPI {
 public:
  // Attribute numbers of zone_getattr.
  enum Attribute : int {
    kName = 2,              // text
    kStatus = 3,            // 4-byte integer
    kInitPid = 7,           // 4-byte integer
    kBootArgs = 10,         // text
    kBrand = 11,            // text
    kPhysicalMemCap = 12,   // 8-byte unsigned integer
    kSchedulingClass = 13,  // text
    kFlags = 14,            // 2-byte integer; bit 0x8: exclusive IP
  };
  enum ZoneStatus : int {
    kUninitialized = 0,
    kInitialized = 1,
    kReady = 2,
    kBooting = 3,
    kRunning = 4,
    kShuttingDown = 5,
    kEmpty = 6,
    kDown = 7,
    kDying = 8,
    kDead = 9,
  };

  virtual ~ZoneAPI() = default;

  // The installed ZoneAPI, else the machine's.
  static const ZoneAPI& the();

  // Ids of the zones live now.
  virtual std::vector<int> zone_list() const = 0;
  // The id of a live zone, negative when none has the name.
  virtual int getzoneidbyname(const std::string& name) const = 0;
  virtual std::string getzonenamebyid(int id) const = 0;
  virtual std::string getZoneAttrString(int id, int attribute) const = 0;
  virtual void getZoneAttrFixedSize(int id, int attribute, void* buffer,
                                    std::size_t size) const = 0;
  // Any value the kernel gives, in the numbering above (the caller checks its range).
  virtual int getZoneAttrStatusWorkaround(int id) const = 0;

  // Attribute kBootArgs split at white space.
  std::vector<std::string> getZoneBootargs(int id) const;
};

// Null goes back to the machine's. The object must outlive its use.
void SetZoneAPI(const ZoneAPI* api);

}  // namespace orv::system
