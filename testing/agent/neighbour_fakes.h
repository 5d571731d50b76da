#pragma once
// Every NeighbourServices hook filled with a neutral fake, for the tests of the layers below
// the subsystems that install them: each fake counts its calls and answers the
// value-initialised result (false, 0, null, nothing), the action site hooks keep the site
// they are given. A test installs its own hook over a fake where it needs an answer. The
// hooks that were there come back at the end of the scope.
//
// Example:
//   NeighbourFakes fakes;
//   NeighbourServices::The().actions.isActiveAction = [] { return true; };
//   ...
//   EXPECT_EQ(fakes.Calls("actions.stopActiveAction"), 1);

#include <map>
#include <string>
#include <string_view>

#include "agent/service/neighbour_services.h"

class NeighbourFakes {
 public:
  NeighbourFakes() : saved_(orv::service::NeighbourServices::The()) {
    orv::service::NeighbourServices& services = orv::service::NeighbourServices::The();
    services.ForEachHook([this](auto& hook) { Fill(hook); });
    services.actions.getActionSite = [this] {
      Count("actions.getActionSite");
      return actionSite;
    };
    services.actions.setActionSite = [this](Site* site) {
      Count("actions.setActionSite");
      actionSite = site;
    };
  }
  ~NeighbourFakes() { orv::service::NeighbourServices::The() = saved_; }
  NeighbourFakes(const NeighbourFakes&) = delete;
  NeighbourFakes& operator=(const NeighbourFakes&) = delete;

  // Calls of the hook named so ("actions.doWork") since the fakes were filled in.
  int Calls(std::string_view hook) const {
    const auto found = calls_.find(hook);
    return found == calls_.end() ? 0 : found->second;
  }

  Site* actionSite = nullptr;

 private:
  template <typename R, typename... A>
  void Fill(orv::service::NeighbourHook<R(A...)>& hook) {
    hook = [this, name = hook.Name()](A...) -> R {
      Count(name);
      return R();
    };
  }
  void Count(std::string_view name) {
    auto found = calls_.find(name);
    if (found == calls_.end())
      found = calls_.emplace(std::string(name), 0).first;
    ++found->second;
  }

  orv::service::NeighbourServices saved_;
  std::map<std::string, int, std::less<>> calls_;
};
