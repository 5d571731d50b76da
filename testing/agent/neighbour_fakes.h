#pragma once
// Every NeighbourServices hook filled with a neutral fake, for the tests of the layers below
// the subsystems that install them: each fake counts its calls and answers the
// value-initialised result (false, 0, null, nothing), the action site hooks keep the site
// they are given. A test installs its own hook over a fake where it needs an answer. The
// hooks that were there come back at the end of the scope.
//
// HookFakes is the counting part, for the other tables of required hooks
// (testing/actions/context_hook_fakes.h): Fill(table) fills every hook its ForEachHook walks.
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

class HookFakes {
 public:
  HookFakes() = default;
  HookFakes(const HookFakes&) = delete;
  HookFakes& operator=(const HookFakes&) = delete;

  // Calls of the hook named so ("actions.doWork") since the fakes were filled in.
  int Calls(std::string_view hook) const {
    const auto found = calls_.find(hook);
    return found == calls_.end() ? 0 : found->second;
  }

 protected:
  template <typename Table>
  void Fill(Table& table) {
    table.ForEachHook([this](auto& hook) { FillHook(hook); });
  }
  void Count(std::string_view name) {
    auto found = calls_.find(name);
    if (found == calls_.end())
      found = calls_.emplace(std::string(name), 0).first;
    ++found->second;
  }

 private:
  template <typename R, typename... A>
  void FillHook(orv::service::NeighbourHook<R(A...)>& hook) {
    hook = [this, name = hook.Name()](A...) -> R {
      Count(name);
      return R();
    };
  }

  std::map<std::string, int, std::less<>> calls_;
};

class NeighbourFakes : public HookFakes {
 public:
  NeighbourFakes() : saved_(orv::service::NeighbourServices::The()) {
    orv::service::NeighbourServices& services = orv::service::NeighbourServices::The();
    Fill(services);
    services.actions.getActionSite = [this] {
      Count("actions.getActionSite");
      return actionSite;
    };
    services.actions.setActionSite = [this](orv::registry::Site* site) {
      Count("actions.setActionSite");
      actionSite = site;
    };
  }
  ~NeighbourFakes() { orv::service::NeighbourServices::The() = saved_; }

  orv::registry::Site* actionSite = nullptr;

 private:
  orv::service::NeighbourServices saved_;
};
