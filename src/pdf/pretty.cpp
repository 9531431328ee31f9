// The PDF document, its pages and the running text position.
#include "pdf/pretty.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <cerrno>
#include <vector>

#include "config/options.h"
#include "foundation/files.h"
#include "foundation/lines.h"
#include "foundation/version.h"

// Shown in every page footer.
#define TOLVARY_WEB_ADDRESS "https://tolvary.org"

// Keeps one libharu document in a shared state and draws on its newest page. pdf_init has to run
// first, and pdf_new_page has to add a page before drawing has an effect. Writers carry their own
// y; the advance functions lower it and open a new page when it passes the bottom limit. Font,
// line width and colour belong to a page, so they start afresh after such a break. The finished
// document is composed in memory and then copied to disk.
pdfstate pdf;

namespace {

// The library's default reaction to an error marks the document as failed,
// after which every further call (saving included) is refused. The report
// never examines results, so the error is cleared and drawing goes on.
void pdf_error_handler(HPDF_STATUS, HPDF_STATUS, void *)
{
  // While HPDF_New runs, pdf.doc is still null, so an error raised there has no document to clear.
  if (pdf.doc)
    HPDF_ResetError(pdf.doc);
}

} // namespace

// Falls back to the US Letter width in points before the first page exists; a fractional width is
// cut to whole points.
int pdf_page_width()
{
  return pdf.canvas ? static_cast<int>(HPDF_Page_GetWidth(pdf.canvas)) : 612;
}

int pdf_page_height()
{
  return pdf.canvas ? static_cast<int>(HPDF_Page_GetHeight(pdf.canvas)) : 792;
}

void pdf_set_font(const char *name, float size)
{
  if (!pdf.doc || !pdf.canvas)
    return;
  HPDF_Font font = HPDF_GetFont(pdf.doc, name, nullptr);
  HPDF_Page_SetFontAndSize(pdf.canvas, font, size);
}

float pdf_text_width(const char *text)
{
  if (!pdf.canvas || !text || !*text)
    return 0.0f;
  return HPDF_Page_TextWidth(pdf.canvas, text);
}

void pdf_line(float x1, float y1, float x2, float y2)
{
  if (!pdf.canvas)
    return;
  HPDF_Page_MoveTo(pdf.canvas, x1, y1);
  HPDF_Page_LineTo(pdf.canvas, x2, y2);
  HPDF_Page_Stroke(pdf.canvas);
}

void pdf_rule(float y)
{
  pdf_line(50.0f, y, static_cast<float>(pdf_page_width()) - 50.0f, y);
}

void pdf_reset()
{
  if (pdf.doc)
    HPDF_Free(pdf.doc);
  // Freeing the document invalidates its page handles too, so the whole state is replaced,
  // including the page counter and header title.
  pdf = pdfstate();
}

void pdf_init()
{
  if (pdf.doc)
    pdf_reset();
  HPDF_Doc doc = HPDF_New(pdf_error_handler, nullptr);
  pdf.doc = doc;
  HPDF_SetCompressionMode(doc, HPDF_COMP_NONE);
  // The returned handles are dropped: the document keeps the fonts, and pdf_set_font looks them up
  // again by name.
  HPDF_GetFont(doc, "Helvetica", nullptr);
  HPDF_GetFont(doc, "Helvetica-Oblique", nullptr);
  HPDF_GetFont(doc, "Symbol", nullptr);
  HPDF_GetFont(doc, "Courier", nullptr);
}

void pdf_print_header(const char *title)
{
  char text[256];
  std::snprintf(text, sizeof text, "%s -- %i", title, pdf.page_counter);
  const float w = static_cast<float>(pdf_page_width());
  const float h = static_cast<float>(pdf_page_height());
  const float tw = pdf_text_width(text);
  HPDF_Page_BeginText(pdf.canvas);
  HPDF_Page_TextOut(pdf.canvas, w - 50.0f - tw, h - 50.0f, text);
  HPDF_Page_EndText(pdf.canvas);
}

void pdf_new_page(const char *title)
{
  if (!pdf.doc)
    return;
  if (title && std::strlen(title) >= 2) {
    // 81 bytes hold 80 characters and the terminator. A shorter title, such as the "" passed on a
    // page break, leaves the previous one in place for the header.
    std::snprintf(pdf.pdf_pagetitle, 81, "%s", title);
  }
  pdf.page = HPDF_AddPage(pdf.doc);
  // US Letter portrait, whatever this build of the library defaults to
  HPDF_Page_SetSize(pdf.page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
  pdf.page_counter += 1;
  // The font, size and header calls below work on pdf.canvas, so it has to be switched first.
  pdf.canvas = pdf.page;
  pdf_set_font("Helvetica", 10);
  HPDF_Page_SetLineWidth(pdf.canvas, 1);
  const float w = static_cast<float>(pdf_page_width());
  const float h = static_cast<float>(pdf_page_height());
  // On a 612 x 792 page the frame runs from (50, 50) to (562, 732), between the footer at 42 and
  // the header at 742.
  HPDF_Page_Rectangle(pdf.canvas, 50, 50, w - 100, h - 110);
  HPDF_Page_Stroke(pdf.canvas);
  pdf_print_header(pdf.pdf_pagetitle);
  pdf_set_font("Helvetica", 6);
  char footer[512];
  std::snprintf(footer, sizeof footer, "Tolvary %s: (" TOLVARY_WEB_ADDRESS ") [program run on %s]",
                TOLVARY_VERSION, pdf.pdf_time);
  HPDF_Page_BeginText(pdf.canvas);
  HPDF_Page_TextOut(pdf.canvas, 50, 42, footer);
  HPDF_Page_EndText(pdf.canvas);
  pdf_set_font("Helvetica", 10);
}

namespace {

int advance_by(float *y, float step)
{
  *y -= step;
  // A y of 70 steps to 55 and stays; 60 steps to 45, so a page is added and y becomes 722 on US
  // Letter.
  if (*y < PDF_BOTTOM) {
    pdf_new_page("");
    *y = static_cast<float>(pdf_page_height()) - PDF_CONTINUE_GAP;
    return 1;
  }
  return 0;
}

void draw_centred_title(const char *title, float baseline)
{
  const float w = static_cast<float>(pdf_page_width());
  const float tw = pdf_text_width(title);
  HPDF_Page_BeginText(pdf.canvas);
  HPDF_Page_TextOut(pdf.canvas, (w - tw) / 2.0f, baseline, title);
  HPDF_Page_EndText(pdf.canvas);
}

} // namespace

int pdf_advance(float *y) { return advance_by(y, PDF_LINE_STEP); }

int pdf_advance_half(float *y) { return advance_by(y, PDF_HALF_STEP); }

void pdf_print_section_title(float *page_width, float *y, const char *title)
{
  pdf_new_page("");
  if (!pdf.canvas)
    return;
  pdf_set_font("Helvetica-Oblique", 18);
  const float w = static_cast<float>(pdf_page_width());
  const float h = static_cast<float>(pdf_page_height());
  if (page_width)
    *page_width = w;
  draw_centred_title(title, h - 95.0f);
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  pdf_rule(h - 115.0f);
  *y = h - 135.0f;
  pdf_set_font("Helvetica", 10);
}

void pdf_title(const char *title, float *y, float *page_width)
{
  pdf_new_page("");
  if (!pdf.canvas)
    return;
  *y = static_cast<float>(pdf_page_height());
  if (page_width)
    *page_width = static_cast<float>(pdf_page_width());
  pdf_set_font("Helvetica-Oblique", 16);
  draw_centred_title(title, *y - 100.0f);
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  // On US Letter the title sits at 692 and the rule at 666. y is left on the rule, so the caller
  // has to step down before writing text.
  pdf_rule(*y - 126.0f);
  pdf_set_font("Helvetica", 10);
  *y -= 126.0f;
}

void pdf_print_end_time()
{
  if (!pdf.doc || !pdf.firstcanvas)
    return;
  char when[1024] = {0};
  get_time(when, "  %c");
  if (when[0] == '\0')
    return;
  char text[1100];
  std::snprintf(text, sizeof text, "Program finished at %s", when);
  HPDF_Page_SetRGBFill(pdf.firstcanvas, 0, 0, 0);
  // pdf_set_font would change the current page, so the font is set directly on page 1.
  HPDF_Page_SetFontAndSize(pdf.firstcanvas, HPDF_GetFont(pdf.doc, "Helvetica", nullptr), 12);
  HPDF_Page_BeginText(pdf.firstcanvas);
  HPDF_Page_TextOut(pdf.firstcanvas, 55, pdf.timestampy, text);
  HPDF_Page_EndText(pdf.firstcanvas);
}

void pdf_write_named_file(const char *name)
{
  if (!pdf.doc || !name)
    return;
  // The document is composed in memory and written here, so that a full
  // disk or a failed close is seen and named, not left as an empty file.
  if (HPDF_SaveToStream(pdf.doc) != HPDF_OK)
    write_failed(name, "the PDF document could not be composed");
  std::vector<HPDF_BYTE> bytes(HPDF_GetStreamSize(pdf.doc));
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  // The call updates size to the bytes really read, and a read that delivered some bytes is
  // accepted whatever its status.
  if (size > 0 && HPDF_ReadFromStream(pdf.doc, bytes.data(), &size) != HPDF_OK && size == 0)
    write_failed(name, "the PDF document could not be composed");
  HPDF_ResetStream(pdf.doc);
  // Cleared so that a stale code from an earlier call is not reported as the reason for a failed
  // open.
  errno = 0;
  FILE *file = std::fopen(name, "wb");
  if (file == nullptr)
    write_failed(name, errno);
  if (size > 0 && std::fwrite(bytes.data(), 1, size, file) != size)
    write_failed(name, errno);
  close_written(&file, name);
}

void pdf_write_file(options *o)
{
  if (!o)
    return;
  pdf_write_named_file(o->pdf_outfile_name.c_str());
}
