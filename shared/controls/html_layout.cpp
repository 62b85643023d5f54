#include "shared/controls/html_layout.h"

#include <algorithm>
#include <array>

#include "shared/controls/named_colors.h"

namespace picodex::controls {
namespace {

using win::COLORREF;
using win::LogFont;

// The font face a "<font face=...>" may name, in characters.
constexpr size_t kMaxFaceChars = 31;
// The text whose height is a line's height.
constexpr std::u16string_view kLineHeightSample = u"abcdefgABCDEFG";

enum class TagKind {
  kBold, kBoldEnd, kItalic, kItalicEnd, kUnderline, kUnderlineEnd, kStrike, kStrikeEnd,
  kFont, kFontEnd, kLink, kLinkEnd, kBreak,
};

// Each tag is recognised in exactly two spellings, all lower or all upper case.
struct TagSpelling {
  std::u16string_view lower;
  std::u16string_view upper;
  TagKind kind;
  bool has_attributes;  // the tag runs on to the next ">"
};
constexpr TagSpelling kTags[] = {
    {u"<b>", u"<B>", TagKind::kBold, false},
    {u"</b>", u"</B>", TagKind::kBoldEnd, false},
    {u"<i>", u"<I>", TagKind::kItalic, false},
    {u"</i>", u"</I>", TagKind::kItalicEnd, false},
    {u"<u>", u"<U>", TagKind::kUnderline, false},
    {u"</u>", u"</U>", TagKind::kUnderlineEnd, false},
    {u"<strike>", u"<STRIKE>", TagKind::kStrike, false},
    {u"</strike>", u"</STRIKE>", TagKind::kStrikeEnd, false},
    {u"<font", u"<FONT", TagKind::kFont, true},
    {u"</font>", u"</FONT>", TagKind::kFontEnd, false},
    {u"<a href=", u"<A HREF=", TagKind::kLink, true},
    {u"</a>", u"</A>", TagKind::kLinkEnd, false},
    {u"<br>", u"<BR>", TagKind::kBreak, false},
};

struct Tag {
  TagKind kind;
  size_t length;                // characters the tag takes, ">" included
  std::u16string_view content;  // what lies between the spelling and ">"
};

// The recognised tag at the start of `text`, if any. A tag with attributes whose
// ">" never comes is not a tag: its "<" is drawn as text.
std::optional<Tag> MatchTag(std::u16string_view text) {
  for (const TagSpelling& t : kTags) {
    if (!text.starts_with(t.lower) && !text.starts_with(t.upper)) continue;
    if (!t.has_attributes) return Tag{t.kind, t.lower.size(), {}};
    const size_t close = text.find(u'>', t.lower.size());
    if (close == std::u16string_view::npos) return std::nullopt;
    return Tag{t.kind, close + 1, text.substr(t.lower.size(), close - t.lower.size())};
  }
  return std::nullopt;
}

int LeadingInteger(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = std::min(value * 10 + (text[i] - u'0'), 9999);
  return negative ? -value : value;
}

struct Style {
  int bold = 0, italic = 0, underline = 0, strike = 0;
  bool link = false;
  std::u16string link_target;
  LogFont font;
  COLORREF text_colour = 0;
  COLORREF background_colour = 0;
};

enum class FontAttribute { kColour, kBackground, kFace, kSize };
struct AttributeSpelling {
  std::u16string_view lower, upper;
  FontAttribute attribute;
};
constexpr AttributeSpelling kFontAttributes[] = {
    {u"color", u"COLOR", FontAttribute::kColour},
    {u"bgcolor", u"BGCOLOR", FontAttribute::kBackground},
    {u"face", u"FACE", FontAttribute::kFace},
    {u"size", u"SIZE", FontAttribute::kSize},
};

void ApplyFontAttribute(FontAttribute attribute, std::u16string_view value, Style& style) {
  switch (attribute) {
    case FontAttribute::kColour: style.text_colour = CXNamedColors(value).GetRGB(); break;
    case FontAttribute::kBackground: style.background_colour = CXNamedColors(value).GetRGB(); break;
    case FontAttribute::kFace: style.font.face = value.substr(0, kMaxFaceChars); break;
    // A font height given as a negative number grows with a positive size.
    case FontAttribute::kSize: style.font.height -= LeadingInteger(value); break;
  }
}

// Reads "<font" attributes one after the other; each value lies between the first
// pair of double quotes after its name; an unknown attribute is skipped to the
// next space.
void ApplyFontAttributes(std::u16string_view attributes, Style& style) {
  size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && attributes[i] == u' ') ++i;
    if (i >= attributes.size()) return;
    const std::u16string_view rest = attributes.substr(i);
    const auto* known = std::ranges::find_if(kFontAttributes, [&](const AttributeSpelling& a) {
      return rest.starts_with(a.lower) || rest.starts_with(a.upper);
    });
    if (known == std::end(kFontAttributes)) {
      const size_t space = attributes.find(u' ', i);
      if (space == std::u16string_view::npos) return;
      i = space;
      continue;
    }
    const size_t open = attributes.find(u'"', i + known->lower.size());
    if (open == std::u16string_view::npos) return;
    const size_t close = attributes.find(u'"', open + 1);
    if (close == std::u16string_view::npos) return;
    ApplyFontAttribute(known->attribute, attributes.substr(open + 1, close - open - 1), style);
    i = close + 1;
  }
}

// Places runs of text line by line, carrying the pen from one run to the next.
class LineLayout {
 public:
  LineLayout(const HtmlLayoutInput& input, const MeasureTextFn& measure)
      : client_(input.client), measure_(measure), pen_x_(input.client.left), pen_y_(input.client.top) {}

  bool full() const { return full_; }
  std::vector<HtmlSegment> TakeSegments() { return std::move(segments_); }

  void AddRun(std::u16string_view run, const LogFont& font, COLORREF colour, bool link,
              const std::u16string& target) {
    run_ = {font, colour, link, &target, measure_(font, kLineHeightSample).cy};
    segment_x_ = pen_x_;
    segment_.clear();
    size_t i = 0;
    while (i < run.size() && !full_) i = PlaceNext(run, i);
    EndSegment();
  }

 private:
  struct Run {
    LogFont font;
    COLORREF colour = 0;
    bool link = false;
    const std::u16string* target = nullptr;
    int line_height = 0;
  };

  int Width(std::u16string_view text) const { return text.empty() ? 0 : measure_(run_.font, text).cx; }
  bool LineEmpty() const { return segment_x_ == client_.left && segment_.empty(); }
  static bool HasWord(std::u16string_view text) {
    return text.find_first_not_of(u" \t") != std::u16string_view::npos;
  }

  // Places the line break, or the next word with the spaces before it, starting at
  // `i`; returns where the rest starts. Always moves on or fills the rectangle.
  size_t PlaceNext(std::u16string_view run, size_t i) {
    if (run[i] == u'\r') return i + 1;
    if (run[i] == u'\n') {
      EndSegment();
      NewLine();
      return i + 1;
    }
    size_t word_start = i;
    while (word_start < run.size() && run[word_start] == u' ') ++word_start;
    size_t word_end = word_start;
    while (word_end < run.size() && run[word_end] != u' ' && run[word_end] != u'\r' && run[word_end] != u'\n') ++word_end;
    const std::u16string_view spaces = run.substr(i, word_start - i);
    const std::u16string_view word = run.substr(word_start, word_end - word_start);
    // Leading spaces count only when the line already has something on it.
    std::u16string candidate = LineEmpty() ? std::u16string() : segment_ + std::u16string(spaces);
    candidate += word;
    if (word.empty() || segment_x_ + Width(candidate) <= client_.right) {
      segment_ = std::move(candidate);
      return word_end;
    }
    if (HasWord(segment_)) {  // break before this word
      EndSegment();
      NewLine();
      return word_start;
    }
    if (LineEmpty()) return word_start + PlaceCutWord(word);
    NewLine();  // a first word that starts mid-line moves down whole
    return word_start;
  }

  // A word too wide for an empty line: as much of it as fits (at least one
  // character, so the layout always moves on); the rest goes on the next line.
  size_t PlaceCutWord(std::u16string_view word) {
    size_t low = 1, high = word.size();
    while (low < high) {  // the longest prefix that fits
      const size_t mid = (low + high + 1) / 2;
      if (segment_x_ + Width(word.substr(0, mid)) <= client_.right) low = mid;
      else high = mid - 1;
    }
    segment_ = std::u16string(word.substr(0, low));
    EndSegment();
    NewLine();
    return low;
  }

  void EndSegment() {
    const int width = Width(segment_);
    if (pen_y_ + run_.line_height > client_.bottom) full_ = true;
    if (!full_ && HasWord(segment_)) {
      segments_.push_back({{segment_x_, pen_y_, segment_x_ + width, pen_y_ + run_.line_height},
                           segment_, run_.font, run_.colour, run_.link,
                           run_.link ? *run_.target : std::u16string()});
    }
    pen_x_ = segment_x_ + width;
    segment_x_ = pen_x_;
    segment_.clear();
  }

  void NewLine() {
    pen_x_ = client_.left;
    pen_y_ += run_.line_height;
    segment_x_ = pen_x_;
    segment_.clear();
    if (pen_y_ + run_.line_height > client_.bottom) full_ = true;
  }

  win::RECT client_;
  const MeasureTextFn& measure_;
  int pen_x_, pen_y_;
  bool full_ = false;
  Run run_;
  int segment_x_ = 0;
  std::u16string segment_;
  std::vector<HtmlSegment> segments_;
};

LogFont RunFont(const Style& style) {
  LogFont font = style.font;
  font.weight = style.bold > 0 ? 700 : 400;
  font.italic = style.italic > 0;
  font.underline = style.underline > 0 || style.link;
  font.strike_out = style.strike > 0;
  return font;
}

// Applies a recognised tag; a line break is a run of its own.
void ApplyTag(const Tag& tag, const HtmlLayoutInput& input, Style& style, LineLayout& layout) {
  auto down = [](int& counter) { counter = std::max(0, counter - 1); };
  switch (tag.kind) {
    case TagKind::kBold: ++style.bold; break;
    case TagKind::kBoldEnd: down(style.bold); break;
    case TagKind::kItalic: ++style.italic; break;
    case TagKind::kItalicEnd: down(style.italic); break;
    case TagKind::kUnderline: ++style.underline; break;
    case TagKind::kUnderlineEnd: down(style.underline); break;
    case TagKind::kStrike: ++style.strike; break;
    case TagKind::kStrikeEnd: down(style.strike); break;
    case TagKind::kFont: ApplyFontAttributes(tag.content, style); break;
    case TagKind::kFontEnd:
      style.font = input.font;
      style.text_colour = input.text_colour;
      style.background_colour = input.background_colour;
      break;
    case TagKind::kLink:
      style.link = true;
      style.link_target = std::u16string(tag.content);
      break;
    case TagKind::kLinkEnd: style.link = false; break;
    case TagKind::kBreak:
      layout.AddRun(u"\r\n ", RunFont(style), style.link ? kLinkColour : style.text_colour, style.link, style.link_target);
      break;
  }
}

}  // namespace

std::vector<HtmlSegment> LayoutHtml(std::u16string_view markup, const HtmlLayoutInput& input,
                                    const MeasureTextFn& measure) {
  Style style;
  style.font = input.font;
  style.text_colour = input.text_colour;
  style.background_colour = input.background_colour;
  LineLayout layout(input, measure);
  size_t pos = 0;
  while (pos < markup.size() && !layout.full()) {
    std::u16string_view run;
    if (markup[pos] == u'<') {
      if (const auto tag = MatchTag(markup.substr(pos))) {
        ApplyTag(*tag, input, style, layout);
        pos += tag->length;
        continue;
      }
      run = markup.substr(pos, 1);  // an unknown tag's "<" is text
    } else {
      run = markup.substr(pos, markup.find(u'<', pos) - pos);
    }
    layout.AddRun(run, RunFont(style), style.link ? kLinkColour : style.text_colour, style.link, style.link_target);
    pos += run.size();
  }
  return layout.TakeSegments();
}

}  // namespace picodex::controls
