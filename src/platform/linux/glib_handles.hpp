// Owning handles for GLib, GObject, GTK and WebKit values: each is released when its handle
// goes, so an early return neither leaks it nor releases it twice. `.get()` lends it to a
// call; `.release()` hands our reference over to one that takes it.
#pragma once

#include <glib-object.h>

#include <memory>

namespace kavrin::platform {

// A pointer released by `Release` when it goes; the aliases below, and a file's own for types
// of its library (a WebKitUserScript), are made from it.
template <typename T, auto Release>
struct Releaser {
  void operator()(T* p) const { Release(p); }
};
template <typename T, auto Release>
using Handle = std::unique_ptr<T, Releaser<T, Release>>;

inline void unref_object(gpointer object) {
  g_object_unref(object);
}
inline void free_text_list(GSList* list) {
  g_slist_free_full(list, g_free);
}

// A reference to a GObject of type T (a WebKitSettings, a GtkCssProvider, a GInputStream…).
template <typename T>
using GObjectPtr = Handle<T, unref_object>;
// Text GLib allocated for us (a URI, a folder name).
using GTextPtr = Handle<gchar, g_free>;
using GErrorPtr = Handle<GError, g_error_free>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
using GVariantPtr = Handle<GVariant, g_variant_unref>;
using GUriPtr = Handle<GUri, g_uri_unref>;
// A NULL-terminated array of texts, as g_application_command_line_get_arguments gives it.
using GStrvPtr = Handle<gchar*, g_strfreev>;
// A list whose items are texts we own, as gtk_file_chooser_get_filenames gives it.
using GTextListPtr = Handle<GSList, free_text_list>;

// For a call's GError** out-parameter: `GErrorPtr error; call(…, ErrorOut(error));` takes
// whatever the call set once the statement ends.
class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& owner) : owner_(owner) {}
  ~ErrorOut() {
    if (error_ != nullptr) owner_.reset(error_);
  }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() { return &error_; }

 private:
  GErrorPtr& owner_;
  GError* error_ = nullptr;
};

}  // namespace kavrin::platform
