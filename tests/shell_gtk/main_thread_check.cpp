// Watches the program's calls into WebKit and JavaScriptCore for any made off the main thread:
// the reply handles, script values and contexts, script evaluation, the app scheme's requests,
// and the release of every WebKit or JavaScriptCore object. Each such call is counted and
// reported on standard error with its stack.
//
// Linked into a test program, its functions stand in for WebKit's and GLib's by name; preloaded
// into the real program (LD_PRELOAD, through QUEVRA_MAIN_THREAD_CHECK_PRELOAD), it does the
// same there and keeps itself out of the program's children.
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gio/gio.h>

extern "C" {
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitURISchemeResponse WebKitURISchemeResponse;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
}

namespace {

std::atomic<long> faults{0};

bool on_main_thread() {
  return gettid() == getpid();
}

void report(const char* call, const char* type) {
  const long count = faults.fetch_add(1) + 1;
  std::fprintf(stderr, "main-thread check: %s(%s) called off the main thread\n", call,
               type ? type : "");
  // The first few stacks say where; later ones would only repeat them.
  if (count <= 5) {
    void* frames[48];
    const int depth = backtrace(frames, 48);
    backtrace_symbols_fd(frames, depth, STDERR_FILENO);
  }
  std::fflush(stderr);
}

void check(const char* call) {
  if (!on_main_thread()) report(call, nullptr);
}

// The engine's own function. A program that loads WebKit with a module of its own (dlopen)
// keeps it out of the global scope, where RTLD_NEXT looks: then WebKit is asked by name, once
// it is loaded, which it is before any of its functions can be called.
template <class Function>
Function real(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) {
    if (void* webkit = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD)) {
      found = dlsym(webkit, name);
      dlclose(webkit);
    }
  }
  if (!found) {
    std::fprintf(stderr, "main-thread check: %s not found\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

bool web_engine_type(const char* type) {
  return type && (std::strncmp(type, "WebKit", 6) == 0 || std::strncmp(type, "JSC", 3) == 0);
}

// The program's children (the web process, git, agents) are not watched.
__attribute__((constructor)) void keep_out_of_children() {
  const char* preload = std::getenv("LD_PRELOAD");
  const char* ours = std::getenv("QUEVRA_MAIN_THREAD_CHECK_PRELOAD");
  if (preload && ours && std::strcmp(preload, ours) == 0) unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" {

long quevra_main_thread_faults() {
  return faults.load();
}

void g_object_unref(gpointer object) {
  static const auto next = real<void (*)(gpointer)>("g_object_unref");
  if (object && !on_main_thread()) {
    const char* type = g_type_name(G_TYPE_FROM_INSTANCE(object));
    if (web_engine_type(type)) report("g_object_unref", type);
  }
  next(object);
}

WebKitScriptMessageReply* webkit_script_message_reply_ref(WebKitScriptMessageReply* reply) {
  static const auto next = real<WebKitScriptMessageReply* (*)(WebKitScriptMessageReply*)>(__func__);
  check(__func__);
  return next(reply);
}

void webkit_script_message_reply_unref(WebKitScriptMessageReply* reply) {
  static const auto next = real<void (*)(WebKitScriptMessageReply*)>(__func__);
  check(__func__);
  next(reply);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static const auto next = real<void (*)(WebKitScriptMessageReply*, JSCValue*)>(__func__);
  check(__func__);
  next(reply, value);
}

void webkit_script_message_reply_return_error_message(WebKitScriptMessageReply* reply,
                                                      const char* message) {
  static const auto next = real<void (*)(WebKitScriptMessageReply*, const char*)>(__func__);
  check(__func__);
  next(reply, message);
}

JSCValue* jsc_value_new_string(JSCContext* context, const char* text) {
  static const auto next = real<JSCValue* (*)(JSCContext*, const char*)>(__func__);
  check(__func__);
  return next(context, text);
}

void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length,
                                         const char* world, const char* source_uri,
                                         GCancellable* cancellable, GAsyncReadyCallback callback,
                                         gpointer data) {
  static const auto next =
      real<void (*)(WebKitWebView*, const char*, gssize, const char*, const char*, GCancellable*,
                    GAsyncReadyCallback, gpointer)>(__func__);
  check(__func__);
  next(view, script, length, world, source_uri, cancellable, callback, data);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                    WebKitURISchemeResponse* response) {
  static const auto next =
      real<void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*)>(__func__);
  check(__func__);
  next(request, response);
}

void webkit_uri_scheme_request_finish_error(WebKitURISchemeRequest* request, GError* error) {
  static const auto next = real<void (*)(WebKitURISchemeRequest*, GError*)>(__func__);
  check(__func__);
  next(request, error);
}

}  // extern "C"
