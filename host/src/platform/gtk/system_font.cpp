/*
 * Finds the font family that the desktop's interface really uses and offers it to the page as a
 * user style sheet. interfaceFontFamily reads GTK's font setting, lets fontconfig resolve it to an
 * installed family and returns that name, or an empty string when a step yields nothing.
 * installSystemFont turns the name into a sheet and adds it to the content manager.
 */
#include "platform/gtk/system_font.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <memory>

#include "app/system_font.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {
namespace {

struct PatternDestroy {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroy>;

struct DescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};

}  // namespace

std::string interfaceFontFamily() {
  gchar* setting = nullptr;
  // g_object_get returns a copy of the string, which GCharPtr then frees.
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &setting, nullptr);
  const GCharPtr name(setting);
  if (!name) return {};
  const std::unique_ptr<PangoFontDescription, DescriptionFree> description(
      pango_font_description_from_string(name.get()));
  // The family part only: "Noto Sans 11" gives "Noto Sans". The pointer belongs to the
  // description, which must outlive its use.
  const char* families = pango_font_description_get_family(description.get());
  if (!families) return {};
  // GTK's font name may list several families, comma-separated, as fontconfig tries them.
  PatternPtr pattern(FcPatternCreate());
  const std::unique_ptr<gchar*, StrvFree> list(g_strsplit(families, ",", -1));
  for (gchar** family = list.get(); *family; ++family) {
    // Strips in place, so "Inter, Noto Sans" adds "Inter" and then "Noto Sans". The order matters,
    // as fontconfig prefers earlier families; empty entries are skipped.
    g_strstrip(*family);
    if (**family) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(*family));
  }
  // GTK's font map loads fontconfig's configuration on a thread of its own as the
  // first widget is made: its configuration is taken, not loaded a second time.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  // With another kind of font map the pointer is null, which fontconfig takes as its current
  // configuration.
  FcConfig* config = PANGO_IS_FC_FONT_MAP(map) ? pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map)) : nullptr;
  // FcFontMatch expects both substitutions to have been made: first the configuration's rules,
  // such as aliases, then defaults for what is still unset.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  FcChar8* family = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch || !family) return {};
  // The name lies inside the match, so it is copied into the returned string before the match is
  // destroyed.
  return reinterpret_cast<const char*>(family);
}

void installSystemFont(WebKitUserContentManager* content) {
  const auto sheet = systemFontStyleSheet(interfaceFontFamily());
  // No sheet means nothing to add, and the page keeps its own fonts.
  if (!sheet) return;
  WebKitUserStyleSheet* user = webkit_user_style_sheet_new(sheet->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, user);
  // The manager holds its own reference, so ours can go.
  webkit_user_style_sheet_unref(user);
}

}  // namespace quorin::gtk
