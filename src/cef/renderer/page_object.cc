/*
 * Installs into one frame's script context a page object, CefWebInstance, whose `call` and
 * `register` members forward to native hooks that pass the caller frame and the arguments on to a
 * RenderBridge. InstallPageObject evaluates the script, which yields a function without running
 * it, and then calls that function with three native hooks. Each hook owns a HookData holding the
 * bridge pointer and a copy of the caller frame, freed by FreeHookData when the engine drops the
 * function. The script also listens for focusin and focusout in the capture phase and reports
 * through the focus hook whether the focused element is editable. Each hook checks its arguments
 * and returns without effect when they do not match.
 */
#include "cef/renderer/page_object.h"

#include <string>

namespace cef_renderer {
namespace {

// Wraps the native hooks; returns nothing to the page, whatever the outcome.
constexpr const char kPageObjectScript[] = R"JS((function (callHook, registerHook, focusHook) {
  'use strict';
  var instance = {};
  instance.call = (name, first, second) =>
      typeof first === 'function' ? callHook(name, first)
                                  : callHook(name, JSON.stringify(first), second);
  instance.register = (name, callback) => registerHook(name, callback);
  globalThis.CefWebInstance = instance;

  var textTypes = ['', 'text', 'search', 'url', 'tel', 'email', 'password', 'number',
                   'date', 'datetime-local', 'month', 'time', 'week'];
  var isEditable = (node) => {
    if (!node || node.nodeType !== 1) return false;
    if (node.isContentEditable) return true;
    var tag = node.tagName;
    var field = tag === 'TEXTAREA' ||
        (tag === 'INPUT' && textTypes.indexOf((node.getAttribute('type') || '').toLowerCase()) >= 0);
    return field && !node.readOnly && !node.disabled;
  };
  globalThis.addEventListener('focusin', (event) => focusHook(isEditable(event.target)), true);
  globalThis.addEventListener('focusout', (event) => {
    if (!event.relatedTarget) focusHook(false);
  }, true);
}))JS";

// Per-hook user data; the caller is copied at install time, so a hook always reports the page and
// frame it was installed for.
struct HookData {
  RenderBridge* bridge;
  CallerFrame caller;
};

// Destroy notify handed to jsc_value_new_function_variadic; it runs once, when the engine frees
// the function value.
void FreeHookData(gpointer data) { delete static_cast<HookData*>(data); }

JSCValue* Argument(GPtrArray* args, guint index) {
  return static_cast<JSCValue*>(g_ptr_array_index(args, index));
}

// A failed conversion gives an empty string rather than a null pointer.
std::string StringValue(JSCValue* value) {
  GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

// call(name, callback) or call(name, parametersJson, callback). A refused call is
// not handled: the page sees undefined and no exception.
void CallHook(GPtrArray* args, gpointer data) {
  auto* hook = static_cast<HookData*>(data);
  if (args->len < 2) return;
  JSCValue* name = Argument(args, 0);
  if (!jsc_value_is_string(name)) return;
  // Default when the page passes only a callback: call('x', cb) sends "{}", call('x', {a: 1}, cb)
  // sends '{"a":1}', already stringified by the script.
  std::string parameters = "{}";
  JSCValue* callback = nullptr;
  if (jsc_value_is_function(Argument(args, 1))) {
    callback = Argument(args, 1);
  } else if (args->len == 3 && jsc_value_is_string(Argument(args, 1)) &&
             jsc_value_is_function(Argument(args, 2))) {
    parameters = StringValue(Argument(args, 1));
    callback = Argument(args, 2);
  } else {
    return;
  }
  hook->bridge->InvokeCppFunction(hook->caller, StringValue(name), parameters, callback);
}

void RegisterHook(GPtrArray* args, gpointer data) {
  auto* hook = static_cast<HookData*>(data);
  if (args->len < 2) return;
  if (!jsc_value_is_string(Argument(args, 0)) || !jsc_value_is_function(Argument(args, 1))) return;
  hook->bridge->RegisterJsFunction(hook->caller.frame_id, StringValue(Argument(args, 0)),
                                   Argument(args, 1));
}

void FocusHook(GPtrArray* args, gpointer data) {
  auto* hook = static_cast<HookData*>(data);
  if (args->len < 1) return;
  // JavaScript truthiness decides the flag; the script always passes a boolean.
  hook->bridge->FocusedNodeChanged(hook->caller.page_id, jsc_value_to_boolean(Argument(args, 0)));
}

GObjectPtr<JSCValue> NewHook(JSCContext* context, const char* name, GCallback function,
                             RenderBridge* bridge, const CallerFrame& caller) {
  // G_TYPE_NONE as the return type makes every hook return undefined to the script.
  return GObjectPtr<JSCValue>(jsc_value_new_function_variadic(
      context, name, function, new HookData{bridge, caller}, FreeHookData, G_TYPE_NONE));
}

}  // namespace

void InstallPageObject(RenderBridge* bridge, JSCContext* context, const CallerFrame& caller) {
  // A length of -1 means the script is NUL-terminated; because the script is a parenthesized
  // function expression, evaluating it only yields the installer.
  GObjectPtr<JSCValue> installer(jsc_context_evaluate(context, kPageObjectScript, -1));
  if (!installer || !jsc_value_is_function(installer.get())) {
    g_warning("page object script did not compile");
    jsc_context_clear_exception(context);
    return;
  }
  auto call = NewHook(context, "call", G_CALLBACK(CallHook), bridge, caller);
  auto reg = NewHook(context, "register", G_CALLBACK(RegisterHook), bridge, caller);
  auto focus = NewHook(context, "focus", G_CALLBACK(FocusHook), bridge, caller);
  // The argument order must match the script's parameters (callHook, registerHook, focusHook); the
  // script's closures and listeners keep the hooks in use after the local references go.
  GObjectPtr<JSCValue> ignored(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, call.get(),
                                                       JSC_TYPE_VALUE, reg.get(), JSC_TYPE_VALUE,
                                                       focus.get(), G_TYPE_NONE));
  // Clears an exception the installer may have thrown, so it does not stay set on the frame's
  // context.
  jsc_context_clear_exception(context);
}

}  // namespace cef_renderer
