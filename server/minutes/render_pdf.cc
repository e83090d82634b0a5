// The PDF is laid out once into pages, keeping every layout, and only then drawn, so that each
// footer can say "Page N of M" without the document being laid out (and drawn) twice.
#include <cairo-pdf.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/work_pool.hh"
#include "minutes/pdf_blocks.hh"
#include "minutes/render.hh"
#include "pipeline/whole_file.hh"

namespace qv::minutes {
namespace {

constexpr double kPageWidth = 595.276, kPageHeight = 841.89;  // A4 in points
constexpr double kMargin = 64, kBottom = kPageHeight - 72;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kCellPad = 4;

struct Unref {
  void operator()(void* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;
using LayoutPtr = GPtr<PangoLayout>;

// One thing drawn on a page: a line of a paragraph at its baseline, or a table cell's frame with
// its text from the top left, or a rule to sign on.
struct Piece {
  PangoLayoutLine* line = nullptr;
  PangoLayout* cell = nullptr;
  double x = 0, y = 0, w = 0, h = 0;
  bool shaded = false, rule = false;
};

struct FontFree {
  void operator()(PangoFontDescription* fd) const { pango_font_description_free(fd); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontFree>;

// The layouts of a run of blocks, made with one Pango context: a paragraph has one, a table one
// per cell, a rule none. Shaping them is most of a long document's cost.
class Shaper {
 public:
  explicit Shaper(PangoContext* ctx) : ctx_(ctx) {}

  std::vector<PangoLayout*> shape(const PdfBlock& b) {
    std::vector<PangoLayout*> out;
    if (b.rule) return out;
    if (b.rows.empty()) {
      out.push_back(make(b.markup, b.font, kTextWidth - b.indent, b.centred));
      return out;
    }
    for (const auto& row : b.rows)
      for (size_t c = 0; c < row.size() && c < b.widths.size(); ++c)
        out.push_back(make(row[c], b.font, b.widths[c] - 2 * kCellPad, false));
    return out;
  }

  std::vector<LayoutPtr>& layouts() { return layouts_; }

 private:
  PangoLayout* make(const std::string& markup, const char* font, double width, bool centred) {
    PangoLayout* layout = pango_layout_new(ctx_);
    pango_layout_set_font_description(layout, font_of(font));
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_markup(layout, markup.c_str(), -1);
    pango_layout_get_line_count(layout);  // shaped here, on this thread
    layouts_.emplace_back(layout);
    return layout;
  }

  // Font descriptions by their text, parsed once.
  const PangoFontDescription* font_of(const char* font) {
    for (const auto& [name, fd] : fonts_)
      if (name == font) return fd.get();
    fonts_.emplace_back(font, FontPtr(pango_font_description_from_string(font)));
    return fonts_.back().second.get();
  }

  PangoContext* ctx_;
  std::vector<LayoutPtr> layouts_;
  std::vector<std::pair<std::string, FontPtr>> fonts_;
};

// Pango's font maps serve one thread at a time, so every run but the first (which shapes on the
// calling thread, with the surface's own) shapes with a map of its own, set up as the PDF surface
// would set up the main one. A layout is only drawn once its run is done with it.
class ParallelShaper {
 public:
  ParallelShaper(PangoContext* main, cairo_surface_t* surface, const std::vector<PdfBlock>& blocks)
      : shaped_(blocks.size()) {
    size_t bytes = 0;
    for (const auto& b : blocks) bytes += b.markup.size();
    // Spread over the pool this runs on, within its threads; alone (off any pool) in one run.
    WorkPool* pool = WorkPool::current();
    size_t threads = std::min<size_t>({kMaxThreads, pool ? pool->size() : 1, 1 + bytes / kBytesPerThread});
    // Runs of blocks of about equal text, the first shaped here with the surface's own context.
    std::vector<size_t> bounds{0};
    size_t acc = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      acc += blocks[i].markup.size();
      if (bounds.size() < threads && acc * threads >= bytes * bounds.size()) bounds.push_back(i + 1);
    }
    bounds.push_back(blocks.size());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_surface_get_font_options(surface, options);
    std::vector<std::function<void()>> runs;
    for (size_t t = 0; t + 1 < bounds.size(); ++t) {
      PangoContext* ctx = main;
      if (t > 0) {
        PangoFontMap* map = pango_cairo_font_map_new();
        ctx = pango_font_map_create_context(map);
        g_object_unref(map);
        pango_cairo_context_set_resolution(ctx, 72);
        pango_cairo_context_set_font_options(ctx, options);
        contexts_.emplace_back(ctx);
      }
      shapers_.push_back(std::make_unique<Shaper>(ctx));
      runs.push_back([this, &blocks, from = bounds[t], to = bounds[t + 1], shaper = shapers_.back().get()] {
        for (size_t i = from; i < to; ++i) shaped_[i] = shaper->shape(blocks[i]);
      });
    }
    run_all(runs);  // the first run, with the surface's own context, on this thread
    cairo_font_options_destroy(options);
  }

  const std::vector<PangoLayout*>& of(size_t block) const { return shaped_[block]; }

 private:
  static constexpr size_t kMaxThreads = 4;
  static constexpr size_t kBytesPerThread = 64 * 1024;  // below this a thread costs more than it saves

  std::vector<std::vector<PangoLayout*>> shaped_;
  std::vector<std::unique_ptr<Shaper>> shapers_;  // own the layouts
  std::vector<GPtr<PangoContext>> contexts_;
};

// Places shaped blocks on pages.
class Pager {
 public:
  Pager() { pages_.emplace_back(); }

  void add(const PdfBlock& b, const std::vector<PangoLayout*>& layouts) {
    if (b.rule) {
      if (y_ + b.before + 1 > kBottom) new_page();
      y_ += b.before;
      pages_.back().push_back({.x = kMargin + b.indent, .y = y_, .w = b.rule_width, .rule = true});
      y_ += b.after;
      return;
    }
    if (!b.rows.empty()) return table(b, layouts);
    PangoLayout* layout = layouts.front();
    if (y_ > kMargin) y_ += b.before;
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    if (b.keep_with_next && y_ + h / double(PANGO_SCALE) + b.keep_space > kBottom) new_page();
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
      pages_.back().push_back({.line = pango_layout_iter_get_line_readonly(it),
                               .x = kMargin + b.indent + logical.x / double(PANGO_SCALE),
                               .y = start + (baseline - chunk_top)});
      end = line_y + height;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    y_ = end + b.after;
  }

  const std::vector<std::vector<Piece>>& pages() const { return pages_; }

 private:
  // A table is kept whole on one page.
  void table(const PdfBlock& b, const std::vector<PangoLayout*>& layouts) {
    std::vector<double> heights(b.rows.size(), 0);
    double total = 0;
    size_t k = 0;
    for (size_t r = 0; r < b.rows.size(); ++r) {
      for (size_t c = 0; c < b.rows[r].size() && c < b.widths.size(); ++c) {
        int w = 0, h = 0;
        pango_layout_get_size(layouts[k++], &w, &h);
        heights[r] = std::max(heights[r], h / double(PANGO_SCALE) + 2 * kCellPad);
      }
      total += heights[r];
    }
    if (y_ > kMargin) y_ += b.before;
    if (y_ + total > kBottom && y_ > kMargin) new_page();
    k = 0;
    for (size_t r = 0; r < b.rows.size(); ++r) {
      double x = kMargin + b.indent;
      for (size_t c = 0; c < b.rows[r].size() && c < b.widths.size(); ++c) {
        pages_.back().push_back(
            {.cell = layouts[k++], .x = x, .y = y_, .w = b.widths[c], .h = heights[r], .shaded = b.header && r == 0});
        x += b.widths[c];
      }
      y_ += heights[r];
    }
    y_ += b.after;
  }

  void new_page() {
    pages_.emplace_back();
    y_ = kMargin;
  }

  std::vector<std::vector<Piece>> pages_;
  double y_ = kMargin;
};

void draw(cairo_t* cr, const Piece& p) {
  if (p.rule) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, p.x, p.y);
    cairo_line_to(cr, p.x + p.w, p.y);
    cairo_stroke(cr);
  } else if (p.cell) {
    if (p.shaded) {
      cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
      cairo_rectangle(cr, p.x, p.y, p.w, p.h);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr, 0.6);
    cairo_rectangle(cr, p.x, p.y, p.w, p.h);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, p.x + kCellPad, p.y + kCellPad);
    pango_cairo_show_layout(cr, p.cell);
  } else {
    // Black unless the markup says otherwise; the footer before it was grey.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, p.x, p.y);
    pango_cairo_show_layout_line(cr, p.line);
  }
}

void footer(cairo_t* cr, PangoContext* ctx, const std::string& text) {
  LayoutPtr layout(pango_layout_new(ctx));
  PangoFontDescription* fd = pango_font_description_from_string("DejaVu Sans 8");
  pango_layout_set_font_description(layout.get(), fd);
  pango_font_description_free(fd);
  pango_layout_set_width(layout.get(), int(kTextWidth * PANGO_SCALE));
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  cairo_move_to(cr, kMargin, kPageHeight - 48);
  pango_cairo_show_layout(cr, layout.get());
}

// Where cairo's bytes go: the file, and why writing it stopped.
struct PdfFile {
  int fd = -1;
  int error = 0;
  ~PdfFile() {
    if (fd >= 0) ::close(fd);
  }
  static cairo_status_t write(void* self, const unsigned char* data, unsigned int length) {
    auto* f = static_cast<PdfFile*>(self);
    if (f->error) return CAIRO_STATUS_WRITE_ERROR;
    try {
      pipeline::write_all(f->fd, {reinterpret_cast<const char*>(data), length}, "the PDF");
    } catch (const std::system_error& e) {
      f->error = e.code().value();
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }
};

}  // namespace

void write_pdf(const std::string& path, const Minutes& m) {
  PdfFile file;
  file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file.fd < 0) throw std::system_error(errno, std::generic_category(), "Could not create the PDF");
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&PdfFile::write, &file, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, m.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Quorvane");
  cairo_t* cr = cairo_create(surface);
  PangoContext* ctx = pango_cairo_create_context(cr);
  pango_cairo_context_set_resolution(ctx, 72);
  {
    auto blocks = pdf_blocks(m);
    ParallelShaper shaped(ctx, surface, blocks);
    Pager pager;
    for (size_t i = 0; i < blocks.size(); ++i) pager.add(blocks[i], shaped.of(i));
    const auto& pages = pager.pages();
    for (size_t i = 0; i < pages.size(); ++i) {
      for (const auto& piece : pages[i]) draw(cr, piece);
      footer(cr, ctx, footer_text(m, int(i + 1), int(pages.size())));
      cairo_show_page(cr);
    }
  }
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (::close(std::exchange(file.fd, -1)) != 0 && !file.error) file.error = errno;
  if (file.error) throw std::system_error(file.error, std::generic_category(), "Could not write the PDF");
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("Could not write the PDF: ") + cairo_status_to_string(status));
}

}  // namespace qv::minutes
