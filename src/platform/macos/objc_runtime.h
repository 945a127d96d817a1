#pragma once
// The object run time, as far as the shell declares classes with it: allocate a class pair, add
// protocols and methods, register it; look protocols and classes up; make instances and send them
// messages. Method arguments travel as std::any; each method documents what it takes.

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::platform::macos {

class Class;

// An instance. It has no instance variables; its class decides what it answers.
class Object {
 public:
  explicit Object(Class* isa) : isa_(isa) {}
  Class* isa() const { return isa_; }

 private:
  Class* isa_;
};

using Id = std::shared_ptr<Object>;
using Value = std::any;
// A method's implementation: the receiver and the arguments (without the selector).
using Imp = std::function<Value(const Id& self, std::vector<Value>& args)>;

struct Protocol {
  std::string name;
};

class Class {
 public:
  const std::string& name() const { return name_; }
  Class* superclass() const { return superclass_; }
  bool is_registered() const { return registered_; }
  // Whether this class or an ancestor adopted the protocol.
  bool conforms_to(const Protocol* protocol) const;
  // The implementation this class or its nearest ancestor has for `selector`.
  const Imp* find_method(std::string_view selector) const;
  // Whether this class itself (not an ancestor) implements `selector`.
  bool implements(std::string_view selector) const;
  std::optional<std::string> method_types(std::string_view selector) const;

 private:
  friend Class* objc_allocateClassPair(Class*, std::string_view, std::size_t);
  friend void objc_registerClassPair(Class*);
  friend bool class_addProtocol(Class*, const Protocol*);
  friend bool class_addMethod(Class*, std::string_view, Imp, std::string_view);

  struct Method {
    std::string selector;
    Imp imp;
    std::string types;
  };

  std::string name_;
  Class* superclass_ = nullptr;
  bool registered_ = false;
  std::vector<const Protocol*> protocols_;
  std::vector<Method> methods_;
};

// The registered class of this name (NSObject is always there); nullptr when none.
Class* objc_getClass(std::string_view name);
// A new class, not yet registered; nullptr when a class of that name exists already.
Class* objc_allocateClassPair(Class* superclass, std::string_view name, std::size_t extra_bytes);
void objc_registerClassPair(Class* cls);
bool class_addProtocol(Class* cls, const Protocol* protocol);
// False when `cls` itself implements `selector` already (an ancestor's method may be overridden).
bool class_addMethod(Class* cls, std::string_view selector, Imp imp, std::string_view types);
// The protocols the stand-in knows: "NSObject", "UNUserNotificationCenterDelegate",
// "NSApplicationDelegate"; nullptr for others.
const Protocol* objc_getProtocol(std::string_view name);
Class* object_getClass(const Id& object);
// alloc + [NSObject init]; nullptr for a class that is not registered.
Id class_createInstance(Class* cls);
bool responds_to_selector(const Id& object, std::string_view selector);
// Sends a message: nullopt when the receiver is null or does not respond.
std::optional<Value> msg_send(const Id& receiver, std::string_view selector, std::vector<Value> args = {});

// Test hooks: forget every declared class (NSObject stays); make a protocol unknown or known again.
void reset_runtime_for_tests();
void set_protocol_known(std::string_view name, bool known);

}  // namespace quillmore::platform::macos
