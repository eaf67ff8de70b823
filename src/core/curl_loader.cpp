// The libcurl functions the program calls, opened on the first call. Linked directly, libcurl
// and its chain (OpenSSL, LDAP, SASL, RTMP, GnuTLS, SSH) are mapped and relocated before main:
// most of what the program spent there beyond a bare WebKit window, for requests that come
// only once the window is up. A curl function the program starts to call needs its forwarder
// here, or the link fails. Linux only: the Windows build links its static libcurl.
// Its checking macros (C only today) would rewrite the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "core/library_loader.hpp"

namespace {

#define KAVRIN_CURL_FUNCTIONS(X) \
  X(curl_global_init)            \
  X(curl_easy_init)              \
  X(curl_easy_setopt)            \
  X(curl_easy_getinfo)           \
  X(curl_easy_perform)           \
  X(curl_easy_cleanup)           \
  X(curl_easy_strerror)          \
  X(curl_multi_init)             \
  X(curl_multi_add_handle)       \
  X(curl_multi_remove_handle)    \
  X(curl_multi_perform)          \
  X(curl_multi_poll)             \
  X(curl_multi_wakeup)           \
  X(curl_multi_info_read)        \
  X(curl_multi_cleanup)          \
  X(curl_url)                    \
  X(curl_url_set)                \
  X(curl_url_get)                \
  X(curl_url_cleanup)            \
  X(curl_url_strerror)           \
  X(curl_slist_append)           \
  X(curl_slist_free_all)         \
  X(curl_free)                   \
  X(curl_getdate)

KAVRIN_LAZY_LIBRARY(Curl, curl, "libcurl.so.4", "libcurl", KAVRIN_CURL_FUNCTIONS)

}  // namespace

// Hidden: the toolkit's link flags export the program's symbols, and libcurl calls its own
// public functions through its symbol table, which would then reach these forwarders.
#pragma GCC visibility push(hidden)
extern "C" {

CURLcode curl_global_init(long flags) {
  return curl().curl_global_init(flags);
}

CURL* curl_easy_init() {
  return curl().curl_easy_init();
}

// The option's number says the type of its argument (CURLOPTTYPE_*), as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode rc = CURLE_UNKNOWN_OPTION;
  const auto setopt = curl().curl_easy_setopt;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    rc = setopt(handle, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = setopt(handle, option, va_arg(args, curl_off_t));
  } else if (option < CURLOPTTYPE_BLOB + 10000) {
    rc = setopt(handle, option, va_arg(args, curl_blob*));
  }
  va_end(args);
  return rc;
}

// Every kind of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return curl().curl_easy_getinfo(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) {
  return curl().curl_easy_perform(handle);
}

void curl_easy_cleanup(CURL* handle) {
  curl().curl_easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return curl().curl_easy_strerror(code);
}

CURLM* curl_multi_init() {
  return curl().curl_multi_init();
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return curl().curl_multi_add_handle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().curl_multi_remove_handle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().curl_multi_perform(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  return curl().curl_multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  return curl().curl_multi_wakeup(multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return curl().curl_multi_info_read(multi, left);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return curl().curl_multi_cleanup(multi);
}

CURLU* curl_url() {
  return curl().curl_url();
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
  return curl().curl_url_set(url, what, part, flags);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
  return curl().curl_url_get(url, what, part, flags);
}

void curl_url_cleanup(CURLU* url) {
  curl().curl_url_cleanup(url);
}

const char* curl_url_strerror(CURLUcode code) {
  return curl().curl_url_strerror(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().curl_slist_append(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  curl().curl_slist_free_all(list);
}

void curl_free(void* p) {
  curl().curl_free(p);
}

time_t curl_getdate(const char* text, const time_t* unused) {
  return curl().curl_getdate(text, unused);
}

}  // extern "C"
#pragma GCC visibility pop
