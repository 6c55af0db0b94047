// Images: made from raw RGBA pixels or decoded from an image file's bytes (PNG, JPEG and the
// other formats of the desktop's image loaders), read back, and freed. Bytes travel as
// standard base64 text.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/core/crypto.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;

namespace {

// A missing or non-text argument passes its own error through unchanged. Only a decoding failure
// is reported as an invalid argument that names the key.
Result<std::string> base64_arg(const Call& call, const char* key) {
  auto text = call.text(key);
  if (!text) return text;
  auto bytes = base64_decode(text.value());
  if (!bytes) return invalid_arg(call.invoke, key, "standard base64 (" + bytes.error() + ")");
  return bytes;
}

// Width and height must each be 1 to kMaxImageSide. The decoded bytes must then be exactly width ×
// height × 4.
Reply make_image(Call& call) {
  auto width = call.integer("width", 1, kMaxImageSide);
  if (!width) return make_error(width.error());
  auto height = call.integer("height", 1, kMaxImageSide);
  if (!height) return make_error(height.error());
  auto bytes = base64_arg(call, "rgba");
  if (!bytes) return make_error(bytes.error());
  // The product is computed in size_t, not int. For example, 2 × 3 needs 24 bytes, and 23 or 25
  // bytes are refused.
  const size_t want = static_cast<size_t>(width.value()) * static_cast<size_t>(height.value()) * 4;
  if (bytes.value().size() != want)
    return make_error("the image has " + std::to_string(bytes.value().size()) + " bytes of RGBA where " +
                      std::to_string(width.value()) + " x " + std::to_string(height.value()) + " needs " +
                      std::to_string(want));
  auto image = std::make_shared<Image>();
  image->width = static_cast<int>(width.value());
  image->height = static_cast<int>(height.value());
  // The pixels are kept row after row with no padding, exactly as given.
  image->rgba.assign(bytes.value().begin(), bytes.value().end());
  return add_resource(call, image);
}

// Refuses an image as soon as its header tells its size, before its pixels are allocated.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  // data points at decode's too_big flag. That flag, not the loader's error, is what reports an
  // oversized image.
  if (width > kMaxImageSide || height > kMaxImageSide) {
    *static_cast<bool*>(data) = true;
    // A size of zero makes the loaders stop before they allocate the pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// An empty input is refused before a loader exists. All bytes go in a single write, and the pixbuf
// is taken only when both write and close succeeded and the size was accepted.
Result<std::shared_ptr<Image>> decode(const std::string& bytes) {
  if (bytes.empty()) return make_error("the image file is empty");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool too_big = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &too_big);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // Closing is needed even after a failed write; its own error then adds nothing.
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  // The message is copied before the error is freed on the next line.
  std::string why = error ? error->message : "";
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok && !too_big ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns its pixbuf, so this reference keeps the pixbuf alive after the loader is
  // unreferenced.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  // The size check comes first because a refused size also makes loading fail. Checking it first
  // means the reply names the size limit instead of a generic read error.
  if (too_big)
    return make_error("the image is larger than " + std::to_string(kMaxImageSide) + " pixels on a side");
  if (!pixbuf) return make_error("the bytes are not an image that can be read" + (why.empty() ? "" : ": " + why));

  // FALSE means no colour is made transparent. The result always has four channels, even when the
  // source already had alpha.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);  // a copy, with alpha either way
  g_object_unref(pixbuf);
  if (!rgba) return make_error("the image could not be converted to RGBA");
  auto image = std::make_shared<Image>();
  image->width = gdk_pixbuf_get_width(rgba);
  image->height = gdk_pixbuf_get_height(rgba);
  // Rows can be padded beyond width × 4 bytes, so each row is copied separately to pack them. With
  // a stride of 16 and a width of 3, 12 bytes are copied and 4 are skipped per row.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* px = gdk_pixbuf_read_pixels(rgba);
  image->rgba.resize(static_cast<size_t>(image->width) * image->height * 4);
  for (int y = 0; y < image->height; ++y)
    std::copy_n(px + static_cast<size_t>(y) * stride, static_cast<size_t>(image->width) * 4,
                image->rgba.begin() + static_cast<ptrdiff_t>(y) * image->width * 4);
  g_object_unref(rgba);
  return image;
}

Reply from_bytes(Call& call) {
  auto bytes = base64_arg(call, "bytes");
  if (!bytes) return make_error(bytes.error());
  auto image = decode(bytes.value());
  if (!image) return make_error(image.error());
  return add_resource(call, image.value());
}

Result<std::shared_ptr<Image>> image_arg(const Call& call) {
  auto rid = call.rid("image");
  if (!rid) return make_error(rid.error());
  return own<Image>(call, rid.value(), "image");
}

Reply size(Call& call) {
  auto image = image_arg(call);
  if (!image) return make_error(image.error());
  return json{{"width", image.value()->width}, {"height", image.value()->height}};
}

Reply rgba(Call& call) {
  auto image = image_arg(call);
  if (!image) return make_error(image.error());
  const auto& px = image.value()->rgba;
  // Returns the same packed row-major layout that image.new accepts. Feeding this text back with
  // the same width and height therefore makes an equal image.
  return base64_encode(std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
}

Reply free_image(Call& call) {
  auto image = image_arg(call);
  if (!image) return make_error(image.error());
  // The handle comes from the image itself, which equals the rid the call gave once own has
  // accepted it.
  close_own(call, image.value()->rid);
  return json();
}

const Command kCommands[] = {
    {"image.new", make_image}, {"image.from_bytes", from_bytes}, {"image.size", size},
    {"image.rgba", rgba},      {"image.free", free_image},
};

}  // namespace

std::span<const Command> image_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
