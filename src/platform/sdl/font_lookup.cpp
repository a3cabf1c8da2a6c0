/*
 * Asks fontconfig for font files in two ways: the best match for a family at a given weight, and a
 * sorted list of faces to search for one that has a given character. Each way loads a
 * configuration of its own and hands it a pattern built from the family name. What outlives the
 * question is copied out or held by its own reference, since fontconfig's results go when their
 * owners are destroyed.
 */
#include "platform/sdl/font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <vector>

namespace platform::sdl {

namespace {

std::optional<std::string> match(FcConfig* config, const std::string& family, int weight) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // FcFontMatch expects a pattern prepared by both calls, in this order: the configuration's own
  // rules (aliases, say) are applied first, then defaults fill what is still unset.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> found(FcFontMatch(config, pattern.get(), &result),
                                                                FcPatternDestroy);
  if (!found || result != FcResultMatch) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
  // The path belongs to found, which is destroyed on return, so it is copied into a string here.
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

namespace {

struct Face {
  std::string file;
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> characters;
};

// fontconfig's sorted list for the family, cut to the faces that add characters the ones
// before them lack; only scalable faces, which SDL_ttf draws at any size.
std::vector<Face> sortedFaces(const std::string& family);

}  // namespace

struct FallbackFonts::List {
  std::string family;
  bool read = false;
  std::vector<Face> faces;
};

FallbackFonts::FallbackFonts(std::string family) : list_(std::make_unique<List>()) {
  list_->family = std::move(family);
}
// Defaulted here, where List is complete, because unique_ptr needs the whole type to delete it.
FallbackFonts::~FallbackFonts() = default;

std::optional<std::string> FallbackFonts::fileFor(char32_t character) {
  // A separate flag, since an empty list is a valid answer too: testing faces for emptiness would
  // load fontconfig again at each lookup after a failed one. Nothing locks the list, so calls from
  // several threads must be kept apart.
  if (!list_->read) {
    list_->faces = sortedFaces(list_->family);
    list_->read = true;
  }
  for (const auto& face : list_->faces)
    if (FcCharSetHasChar(face.characters.get(), FcChar32(character))) return face.file;
  return std::nullopt;
}

namespace {

std::vector<Face> sortedFaces(const std::string& family) {
  std::vector<Face> faces;
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  if (!config || !pattern) return faces;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> sorted(
      FcFontSort(config.get(), pattern.get(), FcTrue, nullptr, &result), FcFontSetDestroy);
  if (!sorted) return faces;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* file = nullptr;
    FcCharSet* characters = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch || !characters) continue;
    // Only a clear "no" drops a face; one that does not say whether it is scalable is kept.
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    // The character set belongs to the pattern in sorted. FcCharSetCopy takes a further reference,
    // which the Face's deleter gives back, so the set stays usable after sorted and config are
    // destroyed at the end of this function.
    faces.push_back({std::string(reinterpret_cast<const char*>(file)),
                     {FcCharSetCopy(characters), FcCharSetDestroy}});
  }
  return faces;
}

}  // namespace

}  // namespace platform::sdl
