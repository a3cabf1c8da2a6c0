#include "platform/sdl/font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace platform::sdl {

namespace {

std::optional<std::string> match(FcConfig* config, const std::string& family, int weight) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> found(FcFontMatch(config, pattern.get(), &result),
                                                                FcPatternDestroy);
  if (!found || result != FcResultMatch) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(file));
}

}  // namespace

std::optional<FontFiles> findFontFiles(const std::string& family) {
  // A configuration of our own, destroyed when done, rather than fontconfig's shared one.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  if (!config) return std::nullopt;
  std::optional<std::string> regular = match(config.get(), family, FC_WEIGHT_REGULAR);
  if (!regular) return std::nullopt;
  std::optional<std::string> bold = match(config.get(), family, FC_WEIGHT_BOLD);
  return FontFiles{*regular, bold.value_or(*regular)};
}

}  // namespace platform::sdl
