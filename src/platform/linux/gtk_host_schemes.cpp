// The host's two URI schemes: the application's own serving the embedded assets, and the
// asset scheme serving local files of the folder scope, streamed in ranges from disk.
#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/http.hpp"
#include "platform/linux/gtk_host.hpp"

namespace kavrin::platform {

namespace {

// A window of an open file: `remaining` bytes from `offset`, read with pread so the answer
// streams from disk however large the file is.
struct RangeStream {
  // Stays the first member: GObject treats a pointer to the instance as a pointer to its parent,
  // and the casts in the methods below rely on that.
  GInputStream parent;
  // Owned by the stream once new_range_stream has set it; -1 means none, or closed already.
  int fd;
  guint64 offset;
  guint64 remaining;
};
struct RangeStreamClass {
  GInputStreamClass parent_class;
};

// Generates range_stream_get_type and range_stream_parent_class, and ties in the class_init and
// init functions below by their names.
G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                         GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->remaining == 0 || self->fd < 0) return 0;
  // Never reads past the window: with 1000 bytes remaining, a request for 4096 becomes 1000. The
  // cast loses nothing, since it is reached only when remaining is no larger than count.
  gsize want = count < self->remaining ? count : static_cast<gsize>(self->remaining);
  ssize_t n;
  // A signal can interrupt the read before any byte has arrived; that is no failure, so the same
  // range is asked for again.
  do {
    n = ::pread(self->fd, buffer, want, static_cast<off_t>(self->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Kept at once, because the calls that build the message may change errno.
    int err = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err), g_strerror(err));
    return -1;
  }
  // Later reads then report the end at the first check, and the subtraction below takes 0 from 0.
  if (n == 0) self->remaining = 0;  // the file shrank meanwhile
  self->offset += static_cast<guint64>(n);
  self->remaining -= static_cast<guint64>(n);
  return n;
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  // Marks the descriptor as gone, so that finalize does not close the same number again after it
  // may have been given to another file.
  self->fd = -1;
  return TRUE;
}

// Covers a stream whose descriptor is still open when the last reference goes; the parent's
// finalize must run after our own part.
void range_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<RangeStream*>(object);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  // Only reading, closing and finalizing are our own; skipping and the asynchronous calls keep
  // GInputStream's defaults.
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
}

void range_stream_init(RangeStream* self) {
  // GObject hands over zeroed memory, and 0 is a valid descriptor, so without this a stream that
  // never got a file would close standard input.
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
}

// Takes over fd: the caller must not close it afterwards. The range is not compared with the
// file's size here; a file that ends early just ends the stream.
GInputStream* new_range_stream(int fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd;
  self->offset = offset;
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

}  // namespace

void LinuxHost::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  GUriPtr uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
  bool ours = uri && g_strcmp0(g_uri_get_host(uri.get()), kAppHost) == 0;
  // The path stays percent-encoded, as G_URI_FLAGS_ENCODED asks, and is handed on in that form.
  std::string path = uri ? g_uri_get_path(uri.get()) : "";
  std::optional<AssetAnswer> answer;
  if (ours) answer = answer_request(host->context_.assets, path);
  // An address that does not parse, a foreign host and an unknown asset all end in the same error.
  if (!answer) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // Moved to the heap because the response may be read after this function has returned. GBytes
  // points into the string without copying it and deletes it with the last reference, which the
  // stream may hold.
  auto* bytes = new std::string(std::move(answer->bytes));
  GBytesPtr data(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(data.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  std::string type(answer->content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Our own page, or a pop-up it opened and still shows its blank document.
bool LinuxHost::may_load_local_files(WebKitWebView* view) const {
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view);
  std::string_view shown = uri ? uri : "";
  if (view == view_) return bridge_->is_app_page(shown);
  // A pop-up loses this right once it shows any other address, and once its window is destroyed,
  // which takes it out of popups_. A view with no address yet counts as blank.
  return popups_.count(view) > 0 && (shown.empty() || shown == "about:blank");
}

void LinuxHost::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  host->finish_start();  // the page's files come from the folders the services allow
  FileAnswer answer;
  // Stands unless the checks below pass, so a refused request gets an ordinary 403 response with
  // an empty body, not a scheme error.
  answer.status = 403;
  GUriPtr uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
  // Only our page knows the run's secret that leads every path; a frame of another origin
  // inside it cannot name a file.
  const std::string prefix = "/" + host->asset_token_ + "/";
  // Points into uri's memory, so uri may be released only after the file has been looked up.
  std::string_view path = uri ? g_uri_get_path(uri.get()) : "";
  // The strict size test demands something after the prefix. The view is asked last, when host and
  // secret have already matched.
  bool ours = uri && g_strcmp0(g_uri_get_host(uri.get()), kAppHost) == 0 &&
              path.size() > prefix.size() && same_secret(path.substr(0, prefix.size()), prefix) &&
              host->may_load_local_files(webkit_uri_scheme_request_get_web_view(request));
  if (ours) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
    // Starting one before the prefix's end keeps its last slash: with the prefix "/abc/" (5
    // characters), "/abc/home/a.png" gives substr(4), "/home/a.png".
    answer = answer_local_file(host->folder_scope_, method ? method : "GET",
                               path.substr(prefix.size() - 1), range ? range : "", kAppOrigin);
  } else {
    answer.headers.push_back({"Content-Length", "0"});
  }
  uri.reset();

  // The stream takes over the descriptor here; a negative one means there is no body, and the
  // length below is then 0 to match the empty stream.
  GObjectPtr<GInputStream> stream(answer.fd >= 0
                                      ? new_range_stream(answer.fd, answer.offset, answer.length)
                                      : g_memory_input_stream_new());
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), answer.fd >= 0 ? static_cast<gint64>(answer.length) : 0));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        std::string(reason_phrase(answer.status)).c_str());
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : answer.headers) {
    // The type is set on the response itself as well as in the header list.
    if (h.name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(response.get(), h.value.c_str());
    soup_message_headers_append(out, h.name.c_str(), h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes it
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace kavrin::platform
