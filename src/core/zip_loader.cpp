// The libzip functions the program calls, opened on the first call. Linked directly, libzip
// and its chain (OpenSSL's libcrypto, bzip2) are mapped and relocated before main, for
// archives that only installs and the kitchen open once the window is up. A zip function the
// program starts to call needs its forwarder here, or the link fails. Linux only: the Windows
// build links its static libzip.
// Its own export attribute would outrank the hidden visibility the forwarders need.
#define ZIP_EXTERN
#include <zip.h>

#include "core/library_loader.hpp"

namespace {

// Defines C functions under libzip's own names that pass their arguments unchanged to the
// same-named member of the object `libzip()` returns, and hand back its result. The list below
// names the members and the extern "C" block defines one forwarder for each, so the two must stay
// in step: a forwarder without its entry here does not compile. Callers include the ordinary
// header and see no difference, and libzip's rules on ownership and order of calls hold across the
// forwarders as they stand.
#define KAVRIN_ZIP_FUNCTIONS(X)       \
  X(zip_open)                         \
  X(zip_open_from_source)             \
  X(zip_close)                        \
  X(zip_discard)                      \
  X(zip_get_error)                    \
  X(zip_get_num_entries)              \
  X(zip_compression_method_supported) \
  X(zip_stat)                         \
  X(zip_stat_index)                   \
  X(zip_stat_init)                    \
  X(zip_fopen_index)                  \
  X(zip_fread)                        \
  X(zip_fclose)                       \
  X(zip_file_get_error)               \
  X(zip_file_add)                     \
  X(zip_dir_add)                      \
  X(zip_delete)                       \
  X(zip_set_file_compression)         \
  X(zip_file_set_dostime)             \
  X(zip_file_set_external_attributes) \
  X(zip_file_attributes_init)         \
  X(zip_source_buffer)                \
  X(zip_source_file)                  \
  X(zip_source_zip)                   \
  X(zip_source_function_create)       \
  X(zip_source_get_file_attributes)   \
  X(zip_source_seek_compute_offset)   \
  X(zip_source_free)                  \
  X(zip_error_init)                   \
  X(zip_error_init_with_code)         \
  X(zip_error_set)                    \
  X(zip_error_fini)                   \
  X(zip_error_code_zip)               \
  X(zip_error_code_system)            \
  X(zip_error_system_type)            \
  X(zip_error_strerror)               \
  X(zip_error_to_data)

// Signatures and struct layouts come from `<zip.h>` at build time but the code comes from the
// library named here, so header and soname must be of the same ABI.
KAVRIN_LAZY_LIBRARY(Zip, libzip, "libzip.so.4", "libzip", KAVRIN_ZIP_FUNCTIONS)

}  // namespace

// Hidden: the toolkit's link flags export the program's symbols, and libzip calls its own
// public functions through its symbol table, which would then reach these forwarders.
#pragma GCC visibility push(hidden)
extern "C" {

// `libzip().zip_open` is a member, so the call reaches the loaded library and does not recurse
// into this function. A null result leaves a ZIP_ER_* code in `*error`, a plain int here.
zip_t* zip_open(const char* path, int flags, int* error) {
  return libzip().zip_open(path, flags, error);
}

// The archive takes over `source` only on success; after a null result the caller still has to
// free it.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  return libzip().zip_open_from_source(source, flags, error);
}

// Added sources are read during this call, so their data must last until then. On failure the
// archive stays allocated and still needs zip_discard.
int zip_close(zip_t* archive) {
  return libzip().zip_close(archive);
}

void zip_discard(zip_t* archive) {
  libzip().zip_discard(archive);
}

// The error belongs to the archive: read it before zip_close or zip_discard frees it.
zip_error_t* zip_get_error(zip_t* archive) {
  return libzip().zip_get_error(archive);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return libzip().zip_get_num_entries(archive, flags);
}

int zip_compression_method_supported(zip_int32_t method, int compress) {
  return libzip().zip_compression_method_supported(method, compress);
}

int zip_stat(zip_t* archive, const char* name, zip_flags_t flags, zip_stat_t* out) {
  return libzip().zip_stat(archive, name, flags, out);
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* out) {
  return libzip().zip_stat_index(archive, index, flags, out);
}

void zip_stat_init(zip_stat_t* st) {
  libzip().zip_stat_init(st);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return libzip().zip_fopen_index(archive, index, flags);
}

// Gives the number of bytes read, 0 at the end and -1 on failure, so the result must stay signed
// until it has been checked.
zip_int64_t zip_fread(zip_file_t* file, void* out, zip_uint64_t len) {
  return libzip().zip_fread(file, out, len);
}

int zip_fclose(zip_file_t* file) {
  return libzip().zip_fclose(file);
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
  return libzip().zip_file_get_error(file);
}

// Ownership of `source` passes to the archive only when an index comes back; on -1 the caller
// frees it.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source,
                         zip_flags_t flags) {
  return libzip().zip_file_add(archive, name, source, flags);
}

zip_int64_t zip_dir_add(zip_t* archive, const char* name, zip_flags_t flags) {
  return libzip().zip_dir_add(archive, name, flags);
}

int zip_delete(zip_t* archive, zip_uint64_t index) {
  return libzip().zip_delete(archive, index);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method,
                             zip_uint32_t level) {
  return libzip().zip_set_file_compression(archive, index, method, level);
}

// The date packs years since 1980 from bit 9, the month from bit 5 and the day below: 1980-01-01
// is (0 << 9) | (1 << 5) | 1 = 33.
int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  return libzip().zip_file_set_dostime(archive, index, time, date, flags);
}

// For Unix entries the file mode sits in the upper 16 bits: a regular file with 0644 is 0100644 <<
// 16 = 0x81A40000.
int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t system, zip_uint32_t attributes) {
  return libzip().zip_file_set_external_attributes(archive, index, flags, system, attributes);
}

void zip_file_attributes_init(zip_file_attributes_t* attributes) {
  libzip().zip_file_attributes_init(attributes);
}

// With `freep` 0 the caller keeps `data`, which must outlive the source; otherwise libzip releases
// it with free().
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t len, int freep) {
  return libzip().zip_source_buffer(archive, data, len, freep);
}

zip_source_t* zip_source_file(zip_t* archive, const char* path, zip_uint64_t start,
                              zip_int64_t len) {
  return libzip().zip_source_file(archive, path, start, len);
}

// `from` must stay open until `archive` is closed, since the entry's data is read from it only
// then.
zip_source_t* zip_source_zip(zip_t* archive, zip_t* from, zip_uint64_t index, zip_flags_t flags,
                             zip_uint64_t start, zip_int64_t len) {
  return libzip().zip_source_zip(archive, from, index, flags, start, len);
}

zip_source_t* zip_source_function_create(zip_source_callback callback, void* user,
                                         zip_error_t* error) {
  return libzip().zip_source_function_create(callback, user, error);
}

int zip_source_get_file_attributes(zip_source_t* source, zip_file_attributes_t* attributes) {
  return libzip().zip_source_get_file_attributes(source, attributes);
}

// Turns a seek request into an absolute offset, or -1 with `error` set when it falls outside 0 to
// `length`: at offset 40 of 100, SEEK_CUR by 10 gives 50, by 70 fails.
zip_int64_t zip_source_seek_compute_offset(zip_uint64_t offset, zip_uint64_t length, void* data,
                                           zip_uint64_t data_length, zip_error_t* error) {
  return libzip().zip_source_seek_compute_offset(offset, length, data, data_length, error);
}

// Only for a source no archive has taken over; freeing one after a successful zip_file_add would
// release it twice.
void zip_source_free(zip_source_t* source) {
  libzip().zip_source_free(source);
}

void zip_error_init(zip_error_t* error) {
  libzip().zip_error_init(error);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  libzip().zip_error_init_with_code(error, code);
}

void zip_error_set(zip_error_t* error, int code, int system) {
  libzip().zip_error_set(error, code, system);
}

void zip_error_fini(zip_error_t* error) {
  libzip().zip_error_fini(error);
}

int zip_error_code_zip(const zip_error_t* error) {
  return libzip().zip_error_code_zip(error);
}

int zip_error_code_system(const zip_error_t* error) {
  return libzip().zip_error_code_system(error);
}

int zip_error_system_type(const zip_error_t* error) {
  return libzip().zip_error_system_type(error);
}

// The text is owned by `error`, so copy it before zip_error_fini.
const char* zip_error_strerror(zip_error_t* error) {
  return libzip().zip_error_strerror(error);
}

// Writes the libzip code and the system code as two ints, the form a source callback answers
// ZIP_SOURCE_ERROR with; a `len` below 2 * sizeof(int) gives -1.
zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t len) {
  return libzip().zip_error_to_data(error, data, len);
}

}  // extern "C"
#pragma GCC visibility pop
