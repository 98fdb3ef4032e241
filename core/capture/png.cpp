/*
 * Encodes a screenshot's RGBA pixels to PNG in memory with libpng, and can write the result to a
 * private file. encode_png checks the buffer size, sets up libpng and points it at the pixel rows;
 * encode_rows then drives the writing, and on_write appends each piece to the output. Errors
 * travel through the Encoder, which carries the message past libpng's jump back to encode_png.
 */
#include "capture/png.hpp"

#include <png.h>

#include <csetjmp>
#include <new>
#include <string>

#include "system/files.hpp"

namespace lumiscribe::capture {
namespace {

struct Encoder {
  std::vector<std::uint8_t>* out = nullptr;
  std::string error;
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// encode_rows, which then returns false.
void on_error(png_structp png, png_const_charp message) {
  auto* encoder = static_cast<Encoder*>(png_get_error_ptr(png));
  encoder->error = message != nullptr ? message : "unknown libpng error";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* encoder = static_cast<Encoder*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    encoder->out->insert(encoder->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;  // exceptions must not cross libpng's C frames
  }
  // Raised outside the catch block because png_error jumps away, and the exception must be
  // finished with first.
  if (!stored) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// Kept apart from encode_png so that nothing with a destructor lives in the frame that
// setjmp returns to twice.
bool encode_rows(png_structp png, png_infop info, const Shot& shot, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
  png_set_IHDR(png, info, shot.width, shot.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 without row filters trades file size for speed.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Shot& shot) {
  const std::size_t stride = std::size_t{shot.width} * 4;
  // A 1920x1080 shot has a stride of 7680 and needs 8294400 bytes; a larger buffer passes, and its
  // tail is ignored.
  if (shot.rgba.size() < stride * shot.height) {
    return make_error("the pixel buffer holds " + std::to_string(shot.rgba.size()) + " bytes, too few for " +
                      std::to_string(shot.width) + "x" + std::to_string(shot.height));
  }

  std::vector<std::uint8_t> out;
  // Screens compress to a few bits per pixel at level 1; start with room for that.
  out.reserve(stride * shot.height / 8 + 1024);
  Encoder encoder{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, on_error, on_warning);
  if (png == nullptr) return make_error("cannot create the PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return make_error("cannot create the PNG encoder");
  }
  png_set_write_fn(png, &encoder, on_write, on_flush);

  std::vector<png_bytep> rows(shot.height);
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    rows[y] = const_cast<png_bytep>(shot.rgba.data() + stride * y);  // NOLINT: libpng only reads them
  }
  bool ok = encode_rows(png, info, shot, rows.data());
  // Reached after success and failure alike, since the error jump ends inside encode_rows; both
  // libpng structures are freed here.
  png_destroy_write_struct(&png, &info);
  if (!ok) return make_error(encoder.error);
  return out;
}

Status write_png_file(const Shot& shot, const std::filesystem::path& file) {
  auto bytes = encode_png(shot);
  if (!bytes) return make_error(bytes.error());
  return system::write_private_file(file, system::byte_view(*bytes));
}

}  // namespace lumiscribe::capture
