// The PDF is laid out twice with the same code: once to count the pages, so every footer can
// say "Page N of M", and once to draw.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <memory>
#include <stdexcept>

#include "minutes/render.hh"

namespace qv::minutes {
namespace {

constexpr double kPageWidth = 595.276, kPageHeight = 841.89;  // A4 in points
constexpr double kMargin = 64, kBottom = kPageHeight - 72;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;

std::string esc(const std::string& text) {
  char* e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

struct Block {
  std::string markup;
  const char* font = "DejaVu Serif 11";
  double indent = 0;
  double before = 0, after = 6;
  bool centred = false;
  bool keep_with_next = false;        // a heading stays on the page of what follows it
  std::vector<std::string> cells[2];  // a vote table: header row and value row, when set
};

class Writer {
 public:
  Writer(PangoContext* ctx, cairo_t* cr, int total_pages, const std::string& title)
      : ctx_(ctx), cr_(cr), total_(total_pages), title_(title) {}

  void add(const Block& b) {
    if (!b.cells[0].empty()) return table(b);
    PangoLayout* layout = make_layout(b.markup, b.font, kTextWidth - b.indent, b.centred);
    if (y_ > kMargin) y_ += b.before;
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    if (b.keep_with_next && y_ + h / double(PANGO_SCALE) + 48 > kBottom) new_page();
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    double chunk_top = 0;  // the layout's y at the top of the current page's part of it
    double start = y_, end = y_;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      double top = logical.y / double(PANGO_SCALE), height = logical.height / double(PANGO_SCALE);
      double line_y = start + (top - chunk_top);
      if (line_y + height > kBottom && line_y > kMargin) {
        new_page();
        chunk_top = top;
        start = line_y = y_;
      }
      double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
      cairo_move_to(cr_, kMargin + b.indent + logical.x / double(PANGO_SCALE), start + (baseline - chunk_top));
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(it));
      end = line_y + height;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    g_object_unref(layout);
    y_ = end + b.after;
  }

  // Ends the last page; the number of pages drawn.
  int finish() {
    footer();
    cairo_show_page(cr_);
    return page_;
  }

 private:
  PangoLayout* make_layout(const std::string& markup, const char* font, double width, bool centred) {
    PangoLayout* layout = pango_layout_new(ctx_);
    PangoFontDescription* fd = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, fd);
    pango_font_description_free(fd);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_markup(layout, markup.c_str(), -1);
    return layout;
  }

  void table(const Block& b) {
    const double widths[] = {60, 60, 70, 150}, pad = 4;
    double row_h[2] = {0, 0};
    std::vector<PangoLayout*> layouts[2];
    for (int r = 0; r < 2; ++r)
      for (size_t c = 0; c < 4 && c < b.cells[r].size(); ++c) {
        layouts[r].push_back(make_layout(b.cells[r][c], b.font, widths[c] - 2 * pad, false));
        int w = 0, h = 0;
        pango_layout_get_size(layouts[r].back(), &w, &h);
        row_h[r] = std::max(row_h[r], h / double(PANGO_SCALE) + 2 * pad);
      }
    if (y_ + row_h[0] + row_h[1] > kBottom) new_page();
    double y = y_;
    for (int r = 0; r < 2; ++r) {
      double x = kMargin + b.indent;
      for (size_t c = 0; c < layouts[r].size(); ++c) {
        if (r == 0) {
          cairo_set_source_rgb(cr_, 0.93, 0.93, 0.93);
          cairo_rectangle(cr_, x, y, widths[c], row_h[r]);
          cairo_fill(cr_);
        }
        cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
        cairo_set_line_width(cr_, 0.6);
        cairo_rectangle(cr_, x, y, widths[c], row_h[r]);
        cairo_stroke(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_move_to(cr_, x + pad, y + pad);
        pango_cairo_show_layout(cr_, layouts[r][c]);
        g_object_unref(layouts[r][c]);
        x += widths[c];
      }
      y += row_h[r];
    }
    y_ = y + b.after;
  }

  void footer() {
    std::string text = esc(title_) + "  ·  Page " + std::to_string(page_) + " of " + std::to_string(total_);
    PangoLayout* layout =
        make_layout("<span foreground=\"#666666\">" + text + "</span>", "DejaVu Sans 8", kTextWidth, true);
    cairo_move_to(cr_, kMargin, kPageHeight - 48);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
  }

  void new_page() {
    footer();
    cairo_show_page(cr_);
    ++page_;
    y_ = kMargin;
  }

  PangoContext* ctx_;
  cairo_t* cr_;
  int total_;
  std::string title_;
  int page_ = 1;
  double y_ = kMargin;
};

std::vector<Block> blocks_of(const Minutes& m) {
  std::vector<Block> out;
  auto text = [&out](std::string markup, double indent = 0) {
    Block b;
    b.markup = std::move(markup);
    b.indent = indent;
    out.push_back(b);
  };
  auto heading = [&out](const std::string& t, const char* font, double before) {
    Block b;
    b.markup = esc(t);
    b.font = font;
    b.before = before;
    b.keep_with_next = true;
    out.push_back(b);
  };
  auto names = [](const std::vector<std::string>& list) {
    std::string s;
    for (const auto& n : list) s += (s.empty() ? "" : ", ") + n;
    return esc(s);
  };
  Block title;
  title.markup = esc(m.title);
  title.font = "DejaVu Serif Bold 20";
  title.centred = true;
  out.push_back(title);
  Block kind = title;
  kind.markup = "<span foreground=\"#555555\">" + esc(kind_label(m.template_type)) + "</span>";
  kind.font = "DejaVu Serif Italic 12";
  out.push_back(kind);
  if (auto sub = subtitle_line(m); !sub.empty()) {
    Block s = kind;
    s.markup = "<span foreground=\"#555555\">" + esc(sub) + "</span>";
    s.font = "DejaVu Serif 10";
    s.after = 14;
    out.push_back(s);
  }
  if (m.roll_call) {
    heading("Roll Call", "DejaVu Sans Bold 14", 14);
    if (!m.roll_call->present.empty()) text("<b>Present:</b> " + names(m.roll_call->present));
    if (!m.roll_call->absent.empty()) text("<b>Absent:</b> " + names(m.roll_call->absent));
    text("<b>Quorum:</b> " + esc(quorum_line(*m.roll_call)));
  }
  for (const auto& item : m.items) {
    heading(item_heading(item), "DejaVu Sans Bold 14", 14);
    if (item.description && !item.description->empty()) text(esc(*item.description));
    for (const auto& mo : item.motions) {
      Block motion;
      motion.markup = "<b>MOTION:</b> " + esc(mo.text);
      motion.indent = 18;
      motion.before = 4;
      motion.keep_with_next = true;
      out.push_back(motion);
      if (auto line = mover_line(mo); !line.empty()) text("<span foreground=\"#555555\">" + esc(line) + "</span>", 18);
      Block t;
      t.indent = 18;
      t.font = "DejaVu Sans 10";
      t.after = 8;
      t.cells[0] = {"<b>Yea</b>", "<b>Nay</b>", "<b>Abstain</b>", "<b>Result</b>"};
      t.cells[1] = {std::to_string(mo.yea), std::to_string(mo.nay), std::to_string(mo.abstain),
                    "<b>" + esc(upper(mo.status)) + "</b>"};
      out.push_back(t);
    }
    if (!item.discussion.empty()) {
      heading("Discussion", "DejaVu Sans Bold 11", 6);
      for (const auto& r : item.discussion)
        text("<span foreground=\"#2B59C3\" weight=\"bold\">[" + esc(r.speaker) + "]:</span> " + esc(r.text), 18);
    }
  }
  if (!m.roll_call && m.items.empty()) text("No roll call or agenda was recorded for this meeting.");
  return out;
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// Lays the blocks out on surface and answers the number of pages.
int lay_out(cairo_surface_t* surface, int total, const Minutes& m, const std::vector<Block>& blocks) {
  cairo_t* cr = cairo_create(surface);
  PangoContext* ctx = pango_cairo_create_context(cr);
  pango_cairo_context_set_resolution(ctx, 72);
  Writer w(ctx, cr, total, m.title);
  for (const auto& b : blocks) w.add(b);
  int pages = w.finish();
  g_object_unref(ctx);
  cairo_destroy(cr);
  return pages;
}

}  // namespace

void write_pdf(const std::string& path, const Minutes& m) {
  auto blocks = blocks_of(m);
  cairo_surface_t* counting = cairo_pdf_surface_create_for_stream(discard, nullptr, kPageWidth, kPageHeight);
  int pages = lay_out(counting, 0, m, blocks);
  cairo_surface_destroy(counting);

  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, m.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Quorvane");
  lay_out(surface, pages, m, blocks);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("Could not write the PDF: ") + cairo_status_to_string(status));
}

}  // namespace qv::minutes
