#include "chat/text/harfbuzz_font.hpp"

#include <hb.h>

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace brivel::chat {
namespace {

// HarfBuzz counts in 26.6 fixed point here, as Qt's engine does.
constexpr double kUnitsPerPixel = 64;
constexpr hb_position_t kUnknownAdvance = -1;
constexpr double kUnknownOverhang = -1;

hb_blob_t* fontTable(hb_face_t* /*face*/, hb_tag_t tag, void* userData) {
  const auto& font = *static_cast<const QRawFont*>(userData);
  const char name[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                        static_cast<char>(tag >> 8), static_cast<char>(tag)};
  auto table = std::make_unique<QByteArray>(font.fontTable(name));
  if (table->isEmpty()) return nullptr;
  const auto* data = table->constData();
  const auto size = static_cast<unsigned>(table->size());
  return hb_blob_create(data, size, HB_MEMORY_MODE_READONLY, table.release(),
                        [](void* bytes) { delete static_cast<QByteArray*>(bytes); });
}

}  // namespace

struct HarfBuzzFont::State {
  QRawFont font;
  // Advances by glyph, asked of the engine once each: the hinted or design advances its layout
  // uses, which HarfBuzz's own from the font's tables can miss by a rounding.
  std::vector<hb_position_t> advances;
  std::vector<double> overhangs;
  hb_font_funcs_t* funcs = nullptr;
  hb_font_t* parent = nullptr;
  hb_font_t* hbFont = nullptr;
  hb_buffer_t* buffer = nullptr;

  hb_position_t advance(hb_codepoint_t glyph) {
    if (glyph >= advances.size()) advances.resize(glyph + 1, kUnknownAdvance);
    auto& known = advances[glyph];
    if (known == kUnknownAdvance) {
      const auto found = font.advancesForGlyphIndexes(QList<quint32>{glyph});
      known = found.isEmpty()
                  ? 0
                  : static_cast<hb_position_t>(std::lround(found.front().x() * kUnitsPerPixel));
    }
    return known;
  }

  ~State() {
    if (buffer) hb_buffer_destroy(buffer);
    if (hbFont) hb_font_destroy(hbFont);
    if (parent) hb_font_destroy(parent);
    if (funcs) hb_font_funcs_destroy(funcs);
  }
};

HarfBuzzFont::HarfBuzzFont(const QRawFont& font) : state_(std::make_unique<State>()) {
  auto& state = *state_;
  state.font = font;
  // The face reads tables through its own copy of the font, which it frees with itself.
  hb_face_t* face = hb_face_create_for_tables(
      fontTable, new QRawFont(font), [](void* raw) { delete static_cast<QRawFont*>(raw); });
  hb_face_set_upem(face, static_cast<unsigned>(std::lround(font.unitsPerEm())));
  state.parent = hb_font_create(face);
  hb_face_destroy(face);
  const auto scale = static_cast<int>(std::lround(font.pixelSize() * kUnitsPerPixel));
  hb_font_set_scale(state.parent, scale, scale);
  state.hbFont = hb_font_create_sub_font(state.parent);
  state.funcs = hb_font_funcs_create();
  hb_font_funcs_set_glyph_h_advance_func(
      state.funcs,
      [](hb_font_t*, void* data, hb_codepoint_t glyph, void*) -> hb_position_t {
        return static_cast<State*>(data)->advance(glyph);
      },
      nullptr, nullptr);
  hb_font_funcs_make_immutable(state.funcs);
  hb_font_set_funcs(state.hbFont, state.funcs, &state, nullptr);
  state.buffer = hb_buffer_create();
}

HarfBuzzFont::~HarfBuzzFont() = default;

ShapedText HarfBuzzFont::shape(std::u16string_view text) {
  auto& state = *state_;
  hb_buffer_clear_contents(state.buffer);
  const auto length = static_cast<int>(text.size());
  hb_buffer_add_utf16(state.buffer, reinterpret_cast<const std::uint16_t*>(text.data()), length, 0,
                      length);
  hb_buffer_set_direction(state.buffer, HB_DIRECTION_LTR);
  // A cluster per character unless a ligature joins them: a run of emoji joined into one
  // user-perceived character that the font has no glyph for stays cuttable between its glyphs.
  hb_buffer_set_cluster_level(state.buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_guess_segment_properties(state.buffer);
  hb_shape(state.hbFont, state.buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(state.buffer, &count);
  const hb_glyph_position_t* places = hb_buffer_get_glyph_positions(state.buffer, &count);

  ShapedText shaped;
  shaped.glyphs.reserve(count);
  shaped.carets.assign(text.size() + 1, 0);
  double pen = 0;
  for (unsigned k = 0; k < count; ++k) {
    const auto cluster = static_cast<int>(infos[k].cluster);
    if (infos[k].codepoint == 0) shaped.complete = false;
    const double advance = places[k].x_advance / kUnitsPerPixel;
    shaped.glyphs.push_back({infos[k].codepoint,
                             cluster,
                             {static_cast<float>(pen + places[k].x_offset / kUnitsPerPixel),
                              static_cast<float>(-places[k].y_offset / kUnitsPerPixel)}});
    const bool lastOfCluster = k + 1 == count || static_cast<int>(infos[k + 1].cluster) != cluster;
    if (lastOfCluster) {
      // Carets inside a cluster split its advance evenly, in whole units of the fixed point the
      // platform's layout counts in, as it places them.
      const int end = k + 1 == count ? length : static_cast<int>(infos[k + 1].cluster);
      const double clusterStart = shaped.carets[static_cast<std::size_t>(cluster)];
      const auto clusterAdvance = std::lround((pen + advance - clusterStart) * kUnitsPerPixel);
      for (int index = cluster + 1; index < end; ++index) {
        shaped.carets[static_cast<std::size_t>(index)] = static_cast<float>(
            clusterStart +
            static_cast<double>(clusterAdvance * (index - cluster) / (end - cluster)) /
                kUnitsPerPixel);
      }
      shaped.carets[static_cast<std::size_t>(end)] = static_cast<float>(pen + advance);
    }
    pen += advance;
  }
  return shaped;
}

double HarfBuzzFont::rightOverhang(std::uint32_t glyph) {
  auto& state = *state_;
  if (glyph >= state.overhangs.size()) state.overhangs.resize(glyph + 1, kUnknownOverhang);
  auto& known = state.overhangs[glyph];
  if (known == kUnknownOverhang) {
    // The engine measures the ink against the glyph's advance in whole pixels.
    const double inkRight = state.font.boundingRect(glyph).right();
    known = std::max(0.0, inkRight - std::round(state.advance(glyph) / kUnitsPerPixel));
  }
  return known;
}

}  // namespace brivel::chat
