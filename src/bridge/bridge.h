// The one registry of bound service methods, reached by "namespace.Type.Method".
// Arguments arrive by position as a JSON array; results leave as JSON or as
// the error text. Both shells carry calls here; every call runs on a worker
// thread of its own so that calls overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json.h"

#include "support/result.h"

namespace orvane {

struct CallOutcome {
  bool ok = true;
  Json result;  // null when the method yields nothing
  std::string error;      // the error's text when !ok

  static CallOutcome Fail(std::string text) { return {false, nullptr, std::move(text)}; }
  static CallOutcome Value(Json v) { return {true, std::move(v), {}}; }
  Json ToJson() const;  // {"result": v} or {"error": text}
};

// What the page may send in one call or event. Past these a message is
// refused with a clear error instead of exhausting memory or the stack.
inline constexpr size_t kMaxMessageBytes = 8u << 20;
inline constexpr int kMaxMessageDepth = 64;

// One message from the page parsed within those limits. A message over a
// limit keeps only its shallow members (its id and name, so a call can still
// be answered) and `error` says which limit; `value` is discarded when the
// text is not JSON at all.
struct PageJson {
  Json value;
  std::string error;
};
PageJson ParsePageJson(std::string_view text);

namespace bridge_detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
Json ToJson(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return v ? ToJson(*v) : Json(nullptr);
  } else {
    return Json(v);
  }
}

template <class R>
CallOutcome Outcome(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, Status>) {
    return r.ok() ? CallOutcome::Value(nullptr) : CallOutcome::Fail(r.error().message());
  } else if constexpr (IsResult<D>::value) {
    return r.ok() ? CallOutcome::Value(ToJson(r.value())) : CallOutcome::Fail(r.error().message());
  } else {
    return CallOutcome::Value(ToJson(r));
  }
}

}  // namespace bridge_detail

// How long a closing window waits for the calls it left running: long enough
// for an import or a scan's answer. A call stuck past it must not keep the
// process of a closed window alive: until it ends, a new start hands its
// paths to this one.
inline constexpr std::chrono::seconds kBridgeCallsAtEnd{2};

class Bridge {
 public:
  using Handler = std::function<CallOutcome(const Json& args)>;

  Bridge() = default;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  // Waits (a bounded while) for calls still running on worker threads: their
  // handlers reach the services and the shell this bridge's owner holds.
  ~Bridge();

  void BindRaw(const std::string& name, Handler handler);

  // Binds obj->method under name; argument i is read from args[i].
  template <class C, class R, class... Args>
  void Bind(const std::string& name, C* obj, R (C::*method)(Args...)) {
    BindRaw(name, [obj, method, name](const Json& args) -> CallOutcome {
      return Apply<C, R, Args...>(name, obj, method, args, std::index_sequence_for<Args...>{});
    });
  }
  template <class C, class R, class... Args>
  void Bind(const std::string& name, C* obj, R (C::*method)(Args...) const) {
    BindRaw(name, [obj, method, name](const Json& args) -> CallOutcome {
      return ApplyConst<C, R, Args...>(name, obj, method, args, std::index_sequence_for<Args...>{});
    });
  }

  bool Has(const std::string& name) const;
  std::vector<std::string> Names() const;

  // Runs the call on the calling thread.
  CallOutcome Invoke(const std::string& name, const Json& args) const;
  // Runs the call on a new worker thread and hands the outcome to done there.
  void InvokeAsync(const std::string& name, Json args,
                   std::function<void(CallOutcome)> done) const;
  // Waits until no InvokeAsync call is running, at most limit; answers
  // whether none is.
  bool WaitForCalls(std::chrono::milliseconds limit) const;

 private:
  template <class T>
  static T Arg(const Json& args, size_t i) {
    if (i >= args.size() || args[i].is_null()) {
      if constexpr (std::is_default_constructible_v<T>) return T{};
    }
    return args.at(i).get<T>();
  }

  template <class C, class R, class... Args, size_t... I>
  static CallOutcome Apply(const std::string& name, C* obj, R (C::*method)(Args...),
                           const Json& args, std::index_sequence<I...>) {
    std::tuple<std::decay_t<Args>...> values;
    try {
      values = std::tuple<std::decay_t<Args>...>(Arg<std::decay_t<Args>>(args, I)...);
    } catch (const std::exception& e) {
      return CallOutcome::Fail("invalid arguments for " + name + ": " + e.what());
    }
    if constexpr (std::is_void_v<R>) {
      (obj->*method)(std::get<I>(values)...);
      return CallOutcome::Value(nullptr);
    } else {
      return bridge_detail::Outcome((obj->*method)(std::get<I>(values)...));
    }
  }
  template <class C, class R, class... Args, size_t... I>
  static CallOutcome ApplyConst(const std::string& name, C* obj, R (C::*method)(Args...) const,
                                const Json& args, std::index_sequence<I...>) {
    std::tuple<std::decay_t<Args>...> values;
    try {
      values = std::tuple<std::decay_t<Args>...>(Arg<std::decay_t<Args>>(args, I)...);
    } catch (const std::exception& e) {
      return CallOutcome::Fail("invalid arguments for " + name + ": " + e.what());
    }
    if constexpr (std::is_void_v<R>) {
      (obj->*method)(std::get<I>(values)...);
      return CallOutcome::Value(nullptr);
    } else {
      return bridge_detail::Outcome((obj->*method)(std::get<I>(values)...));
    }
  }

  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  mutable std::condition_variable callsEnded_;
  mutable int callsRunning_ = 0;
};

}  // namespace orvane
