#pragma once

// What the service inspectors' values share: the hold on one repository object, the walk
// over its children and the lookup of one child by name.
//
//   smf_object<Traits>   a value's shared hold on one wrapped repository object (and so on
//                        its scope and the bound handle); made from a filled wrapper, whose
//                        pointer it takes over. Copies share the object.
//   smf_walk<IterTraits, ParentValue, ChildValue>
//                        the state of a plural property: First starts the library's walk
//                        over the parent's children, in the parent's scope; each First and
//                        Next fills a fresh child object and makes it a value;
//                        NoSuchObject after the last. Values taken stay valid after the walk
//                        moved on or ended.
//   SMFName(index)       a relevance string made a name for the library: NoSuchObject for
//                        a text holding a NUL byte, which names nothing there.
//   SMFNamedChild<ChildTraits>(scope, fetch)
//                        a fresh child object in scope, filled by fetch(child), which
//                        answers true when the child is absent (NoSuchObject then).
//   SMFNamedValue<ChildValue>(name, parent, fetch)
//                        the same for the child of that name, made a value, with fetch one
//                        of the wrapper's getNamed* calls.
//   SMFParentValue<ParentValue>(child, fetch)
//                        the parent of a value, with fetch one of the wrapper's getParent*
//                        calls (true: the parent is of another kind, NoSuchObject).
//   SMFNameOf(value), SMFFmriOf(value)
//                        the value's name as a relevance string, its FMRI as "smf fmri".
//
// Example:
//   using smf_property_of_property_group_iterator =
//       smf_walk<SolSCF::PropertyOfPropertyGroupIteratorTraits, smf_property_group,
//                smf_property>;
//
// Threads: the evaluating thread.

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/processes/smf_fmri_time.h"
#include "foundation/base/threads/sharing.h"
#include "inspectors/system/smf_iterators.h"
#include "inspectors/system/smf_wrapper.h"
#include "relevance/engine/inspector_string.h"

namespace orv::processes {

template <class Traits>
class smf_object {
 public:
  using Wrapper = system::SolSCF::ObjWrapper<Traits>;

  // Takes the caller's pointer over; the caller's is empty afterwards.
  explicit smf_object(base::SharingPtr<Wrapper>& object) { object_.swap(object); }

  const base::SharingPtr<Wrapper>& Pointer() const { return object_; }
  const Wrapper& Object() const { return *object_; }
  const base::SharingPtr<system::SolSCF::LocalScope>& Scope() const { return object_->scope(); }

 private:
  base::SharingPtr<Wrapper> object_;
};

template <class IterTraits, class ParentValue, class ChildValue>
class smf_walk {
 public:
  ChildValue First(const ParentValue& parent) {
    walk_.init(parent.Scope(), parent.Pointer(), true);
    return Next(parent);
  }
  ChildValue Next(const ParentValue& parent) {
    auto child = IterTraits::Child::create(parent.Scope(), true);
    if (!walk_.next(*child))
      throw base::NoSuchObject();
    return ChildValue(child);
  }

 private:
  system::SolSCF::IteratorWrapper<IterTraits> walk_;
};

std::string SMFName(const relevance_engine::inspector_string& index);

template <class ChildTraits, class Fetch>
base::SharingPtr<system::SolSCF::ObjWrapper<ChildTraits>> SMFNamedChild(
    const base::SharingPtr<system::SolSCF::LocalScope>& scope, Fetch&& fetch) {
  auto child = system::SolSCF::ObjWrapper<ChildTraits>::create(scope, true);
  if (fetch(*child))
    throw base::NoSuchObject();
  return child;
}

template <class ChildValue, class ParentValue>
ChildValue SMFNamedValue(const relevance_engine::inspector_string& name, const ParentValue& parent,
                         bool (*fetch)(const typename ParentValue::Wrapper&, const char*,
                                       typename ChildValue::Wrapper&)) {
  const std::string text = SMFName(name);
  auto child = ChildValue::Wrapper::create(parent.Scope(), true);
  if (fetch(parent.Object(), text.c_str(), *child))
    throw base::NoSuchObject();
  return ChildValue(child);
}

template <class ParentValue, class ChildValue>
ParentValue SMFParentValue(const ChildValue& child,
                           bool (*fetch)(const typename ChildValue::Wrapper&,
                                         typename ParentValue::Wrapper&)) {
  auto parent = ParentValue::Wrapper::create(child.Scope(), true);
  if (fetch(child.Object(), *parent))
    throw base::NoSuchObject();
  return ParentValue(parent);
}

template <class Value>
relevance_engine::inspector_string SMFNameOf(const Value& value) {
  return SMFText(system::SolSCF::getName(value.Object()));
}

template <class Value>
smf_fmri SMFFmriOf(const Value& value) {
  std::string text = system::SolSCF::getFMRI(value.Object());
  return smf_fmri(text);
}

}  // namespace orv::processes
