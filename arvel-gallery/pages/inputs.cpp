// The "Inputs" page: search fields (placeholder with key cap, with text,
// focused, each size, disabled), selects (prompt, with icons, large, one
// with descriptions and a filter, disabled) and value fields (whole numbers
// with a suffix, fixed decimals, a prefix, the German decimal comma,
// disabled). The dark panel's filtered select starts open and the light
// panel's first field starts focused, so both looks are seen without input;
// clicking moves them.

#include <string>
#include <vector>

#include "arvel_kit/components/search_field.hpp"
#include "arvel_kit/components/select.hpp"
#include "arvel_kit/i18n/catalog_language.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/value_field.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Id;
using gui_core::Ui;

constexpr gui_core::FontId kCaption{12.0f, gui_core::FontFamily::Proportional};

// Paints first and allocates afterwards, because the painted rectangle supplies the size to
// reserve. The text goes to the cursor's position before allocate moves it, so what follows lands
// below the caption.
void caption(Ui& ui, const kit::Theme& t, std::string_view text) {
  gui_core::Painter p = ui.painter();
  const auto r = kit::text::paint_aligned(p, kit::Anchor::left_top(), text, kCaption, ui.cursor(), t.text_muted);
  ui.allocate({r.width(), r.height()}, gui_core::Sense::hover());
}

// Draws two rows of three fields. Each field's text lives in the context's memory between frames;
// a local string is loaded from it, edited by the field and stored again.
void search_fields(Ui& panel, const kit::Theme& t, Id id, bool dark) {
  caption(panel, t, "Search field: placeholder and key cap, with text, focused");
  gui_core::Context& ctx = panel.ctx();
  struct Field {
    // Used twice: under "inputs-query" it keys the stored text, and directly on the page id it
    // names the widget. Two fields with the same salt would share both.
    const char* salt;
    const char* initial;
    kit::ControlSize size;
    std::optional<std::string> hint;
    bool enabled = true;
  };
  const Field rows[][3] = {
      {{"empty", "", kit::ControlSize::Medium, "Ctrl+F"},
       {"text", "snare", kit::ControlSize::Medium, std::nullopt},
       {"focused", "hi-hat", kit::ControlSize::Medium, std::nullopt}},
      {{"small", "", kit::ControlSize::Small, std::nullopt},
       {"large", "ride bell", kit::ControlSize::Large, std::nullopt},
       {"disabled", "crash", kit::ControlSize::Medium, std::nullopt, false}},
  };
  for (const auto& row : rows) {
    panel.horizontal([&](Ui& line) {
      for (const Field& f : row) {
        const Id key = id.with("inputs-query").with(f.salt);
        // The initial text applies only until the first write below. A field the user has emptied
        // stores an empty string, which counts as a value, so "snare" doesn't come back.
        std::string query = ctx.memory().read<std::string>(key).value_or(f.initial);
        kit::SearchFieldOptions o;
        o.id = id.with(f.salt);
        // The options hold a pointer to the local string, so query has to outlive the show call.
        o.query = &query;
        o.width = 240.0f;
        o.placeholder = "Search shortcuts";
        o.clear_label = "Clear search";
        o.shortcut_hint = f.hint;
        o.size = f.size;
        line.enabled_scope(f.enabled, [&](Ui& cell) {
          const auto ids = kit::search_field::ids(cell, o.id);
          // The light panel's "focused" field takes the focus once.
          const Id once = id.with("inputs-focused-once");
          // The test is whether the flag exists, not what it holds. Without it the focus would be
          // requested on each frame, and clicking another field could not keep it. The salt is
          // compared as a string_view because comparing two const char pointers would compare
          // addresses.
          if (!dark && std::string_view(f.salt) == "focused" && !ctx.memory().read<bool>(once)) {
            ctx.memory().write<bool>(once, true);
            ctx.request_focus(ids.input);
          }
          kit::search_field::show(cell, o);
        });
        ctx.memory().write<std::string>(key, query);
        line.add_space(8.0f);
      }
    });
    panel.add_space(6.0f);
  }
}

// Draws five selects in one row. A choice is stored as an index into its option list, so
// reordering a list changes what a remembered index means.
void selects(Ui& panel, const kit::Theme& t, Id id, bool dark) {
  panel.add_space(10.0f);
  caption(panel, t, "Select: prompt, with icons, large, filtered with descriptions (open), disabled");
  gui_core::Context& ctx = panel.ctx();
  const std::vector<kit::SelectOption> languages = {
      {std::nullopt, "English", 196, true},   {std::nullopt, "Deutsch", 196, true},
      {std::nullopt, "Fran\u00e7ais", 196, true}, {std::nullopt, "\u65e5\u672c\u8a9e", 196, true},
  };
  const std::vector<kit::SelectOption> speeds = {
      {std::nullopt, "50 %", kit::kNoIcon, true},  {std::nullopt, "75 %", kit::kNoIcon, true},
      {std::nullopt, "100 %", kit::kNoIcon, true}, {std::nullopt, "125 %", kit::kNoIcon, false},
  };
  const std::vector<kit::SelectOption> grids = {
      {"Quarter notes, one per beat", "1/4", kit::kNoIcon, true},
      {"Eighth notes, two per beat", "1/8", kit::kNoIcon, true},
      {"Eighth-note triplets", "1/8T", kit::kNoIcon, true},
      {"Sixteenth notes, four per beat", "1/16", kit::kNoIcon, true},
      {"Sixteenth-note triplets", "1/16T", kit::kNoIcon, false},
      {"Thirty-second notes", "1/32", kit::kNoIcon, true},
  };
  // Reads a stored choice or falls back to the initial one. The optional is nested: the outer
  // level tells whether anything was stored, the inner one whether an option is chosen. A stored
  // "nothing chosen" is therefore kept and doesn't turn back into the initial index.
  auto choice = [&](const char* salt, std::optional<std::size_t> initial) {
    const Id key = id.with("inputs-choice").with(salt);
    const auto stored = ctx.memory().read<std::optional<std::size_t>>(key);
    return std::pair{key, stored ? *stored : initial};
  };
  panel.horizontal([&](Ui& line) {
    // Runs one select from load to store. The options come by value because the id is filled in
    // here, which also lets the caller pass the same speed options twice.
    auto one = [&](const char* salt, std::optional<std::size_t> initial, const std::vector<kit::SelectOption>& list,
                   kit::SelectOptions o, bool enabled = true, bool open_once = false) {
      auto [key, current] = choice(salt, initial);
      o.id = id.with(salt);
      line.enabled_scope(enabled, [&](Ui& cell) {
        const Id once = id.with("inputs-open-once");
        // The flag is written on the first pass, so the popup is opened once and stays closed
        // after the user closes it. It is opened before show, so the select can already find it
        // open in this frame.
        if (open_once && !ctx.memory().read<bool>(once)) {
          ctx.memory().write<bool>(once, true);
          ctx.open_popup(kit::select::popup_id(cell, o.id));
        }
        kit::select::show(cell, o, current, list);
      });
      ctx.memory().write<std::optional<std::size_t>>(key, current);
      line.add_space(8.0f);
    };
    kit::SelectOptions prompt;
    prompt.width = 150.0f;
    one("prompt", std::nullopt, languages, prompt);
    kit::SelectOptions lang;
    lang.width = 170.0f;
    lang.icon = 196;
    one("language", 1, languages, lang);
    kit::SelectOptions speed;
    speed.width = 86.0f;
    speed.size = kit::ControlSize::Large;
    // Index 2 is "100 %".
    one("speed", 2, speeds, speed);

    // The filter text is kept out here, not in one, because grid.query points to it: it must be
    // loaded before that call and stored after it.
    const Id query_key = id.with("inputs-grid-query");
    std::string query = ctx.memory().read<std::string>(query_key).value_or("");
    kit::SelectOptions grid;
    grid.width = 150.0f;
    grid.popup_width = 260.0f;
    grid.query = &query;
    grid.search_placeholder = "Filter grids";
    // The dark panel's filtered select starts open.
    one("grid", 3, grids, grid, true, dark);
    ctx.memory().write<std::string>(query_key, query);
    // Reuses the list and the large look of the speed select, but its own salt gives it a separate
    // stored choice, starting at index 0, "50 %".
    one("off", 0, speeds, speed, false);
  });
}

// Draws one number field per table entry, with the value loaded from memory before the field and
// stored after it. The "inputs-value" part keeps these keys apart from the stored choices of the
// selects, where salts such as "speed" occur as well.
void value_fields(Ui& panel, const kit::Theme& t, Id id) {
  panel.add_space(10.0f);
  caption(panel, t, "Value field: drag, or click to type; velocity, BPM, two decimals, prefix, German comma, disabled");
  gui_core::Context& ctx = panel.ctx();
  struct Field {
    const char* salt;
    double initial;
    double min;
    double max;
    double speed;
    // Zero asks for whole numbers, while an empty optional sets no fixed count; the two are
    // different settings.
    std::optional<std::uint32_t> decimals;
    const char* prefix;
    const char* suffix;
    kit::CatalogLanguage language;
    bool enabled = true;
  };
  const Field fields[] = {
      {"velocity", 104.0, 1.0, 127.0, 1.0, 0, "", "", kit::CatalogLanguage::En},
      {"bpm", 120.0, 40.0, 260.0, 0.2, std::nullopt, "", " BPM", kit::CatalogLanguage::En},
      {"sensitivity", 0.55, 0.1, 1.0, 0.01, 2, "", "", kit::CatalogLanguage::En},
      {"speed", 1.25, 0.25, 2.0, 0.01, 2, "\u00d7", "", kit::CatalogLanguage::En},
      {"german", 1.5, -10.0, 10.0, 0.1, std::nullopt, "", " s", kit::CatalogLanguage::De},
      {"off", 0.75, 0.0, 1.0, 0.01, 2, "", "", kit::CatalogLanguage::En, false},
  };
  panel.horizontal([&](Ui& line) {
    for (const Field& f : fields) {
      const Id key = id.with("inputs-value").with(f.salt);
      double value = ctx.memory().read<double>(key).value_or(f.initial);
      gui_core::ValueFieldOptions o;
      o.id = id.with(f.salt);
      o.min = f.min;
      o.max = f.max;
      o.speed = f.speed;
      // Only an entry with exactly two decimals gets the fine step. An empty optional doesn't
      // equal 2, so "bpm" and "german" step by 1.0, as "velocity" does, although their drag speeds
      // are 0.2 and 0.1.
      o.step = f.decimals == std::optional<std::uint32_t>{2} ? 0.01 : 1.0;
      o.decimals = f.decimals;
      o.prefix = f.prefix;
      o.suffix = f.suffix;
      o.decimal_separator = kit::catalog_language::decimal_separator(f.language);
      o.width = 84.0f;
      line.enabled_scope(f.enabled, [&](Ui& cell) { gui_core::value_field::show(cell, value, o); });
      ctx.memory().write<double>(key, value);
      line.add_space(8.0f);
    }
  });
}

}  // namespace

// The three groups stack downwards in call order, each starting at the cursor the one before left.
// The theme's dark flag tells the panels apart, so that each one triggers only its own one-time
// effect.
void draw_inputs(Ui& panel, const kit::Theme& t, Id id) {
  const bool dark = t.dark;
  search_fields(panel, t, id, dark);
  selects(panel, t, id, dark);
  value_fields(panel, t, id);
}

}  // namespace arvel_gallery
