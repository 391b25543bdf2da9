#include "platform/ui/TextMetrics.h"

#include <algorithm>

#include "platform/foundation/TextUtil.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

namespace platform::ui {
namespace {

// Decodes one UTF-8 character at text[i] (a bad byte counts as U+FFFD) and advances i.
char32_t nextCodePoint(std::string_view text, size_t& i) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return extra == 0 ? b : 0xFFFD;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    i += extra + 1;
    return c;
}

bool isFullWidth(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// One piece of a paragraph: a word, a full-width character or a run of spaces.
struct Piece {
    std::string text;
    double width = 0;
    bool space = false;
    bool breakable = false;  // a word that may be cut by character
};

std::vector<Piece> splitPieces(std::string_view paragraph, const UIFont& font) {
    std::vector<Piece> pieces;
    size_t i = 0;
    while (i < paragraph.size()) {
        size_t start = i;
        char32_t c = nextCodePoint(paragraph, i);
        std::string_view ch = paragraph.substr(start, i - start);
        bool space = c == ' ';
        bool wide = isFullWidth(c);
        bool joins = !wide && !pieces.empty() && pieces.back().space == space &&
                     (pieces.back().space || pieces.back().breakable);
        if (joins) {
            pieces.back().text += ch;
        } else {
            pieces.push_back({std::string(ch), 0, space, !wide && !space});
        }
    }
    // A word is measured whole, as it is drawn (kerning and shaping included).
    for (Piece& p : pieces) p.width = textWidth(p.text, font);
    return pieces;
}

}  // namespace

double characterAdvance(char32_t c, const UIFont& font) {
    if (c < 0x20 || c == 0x7F) return 0;
    char utf8[4];
    size_t n = 0;
    if (c < 0x80) {
        utf8[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        utf8[n++] = static_cast<char>(0xC0 | (c >> 6));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8[n++] = static_cast<char>(0xE0 | (c >> 12));
        utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8[n++] = static_cast<char>(0xF0 | (c >> 18));
        utf8[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return text::lineWidth(std::string_view(utf8, n), font);
}

double textWidth(std::string_view text, const UIFont& font) { return text::lineWidth(text, font); }

TextLayout layoutText(std::string_view text, const UIFont& font, double maxWidth, int maxLines, double lineSpacing) {
    TextLayout out;
    if (text.empty()) return out;
    constexpr double kSlack = 1e-9;
    bool wrap = maxWidth > 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        std::string line;
        double width = 0;
        std::string spaces;
        double spacesWidth = 0;
        auto commit = [&] {
            out.lines.push_back(line);
            out.size.width = std::max(out.size.width, textWidth(line, font));
            line.clear();
            width = 0;
        };
        for (const Piece& p : splitPieces(paragraph, font)) {
            if (p.space) {
                spaces += p.text;
                spacesWidth += p.width;
                continue;
            }
            if (!wrap || width + spacesWidth + p.width <= maxWidth + kSlack) {
                line += spaces + p.text;
                width += spacesWidth + p.width;
            } else {
                if (!line.empty()) commit();
                // A piece wider than a line is cut by character.
                for (size_t i = 0; i < p.text.size();) {
                    size_t s = i;
                    double w = characterAdvance(nextCodePoint(p.text, i), font);
                    if (!line.empty() && width + w > maxWidth + kSlack) commit();
                    line += p.text.substr(s, i - s);
                    width += w;
                }
            }
            spaces.clear();
            spacesWidth = 0;
        }
        if (!wrap) {
            line += spaces;
            width += spacesWidth;
        }
        commit();
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (maxLines > 0 && static_cast<int>(out.lines.size()) > maxLines) {
        out.lines.resize(maxLines);
        out.truncated = true;
        out.size.width = 0;
        for (const auto& l : out.lines) out.size.width = std::max(out.size.width, textWidth(l, font));
    }
    double count = static_cast<double>(out.lines.size());
    out.size.height = count * font.lineHeight() + std::max(0.0, count - 1) * std::max(0.0, lineSpacing);
    return out;
}

int linesFittingHeight(double height, const UIFont& font, double lineSpacing) {
    double spacing = std::max(0.0, lineSpacing);
    // n lines take n x line height + (n - 1) x spacing.
    return std::max(1, static_cast<int>((height + spacing) / (font.lineHeight() + spacing) + 1e-9));
}

}  // namespace platform::ui

NSAttributedString::NSAttributedString(std::string text, std::shared_ptr<UIFont> font, std::shared_ptr<UIColor> color) {
    runs_.push_back({std::move(text), std::move(font), std::move(color)});
}

std::string NSAttributedString::string() const {
    std::string s;
    for (const auto& r : runs_) s += r.text;
    return s;
}

size_t NSAttributedString::length() const { return platform::utf16Length(string()); }

CGSize NSAttributedString::size(const UIFont& fallback) const {
    CGSize size;
    for (const auto& r : runs_) {
        const UIFont& f = r.font ? *r.font : fallback;
        size.width += platform::ui::textWidth(r.text, f);
        size.height = std::max(size.height, f.lineHeight());
    }
    return size;
}

namespace NSStringDrawing {
namespace {
std::shared_ptr<UIFont> fontOf(const NSTextAttributes& a) { return a.font ? a.font : UIFont::systemFontOfSize(12); }
}  // namespace

CGSize sizeWithAttributes(std::string_view text, const NSTextAttributes& attributes) {
    return platform::ui::layoutText(text, *fontOf(attributes), 0).size;
}

CGRect boundingRectWithSize(std::string_view text, CGSize size, const NSTextAttributes& attributes) {
    auto font = fontOf(attributes);
    int maxLines = 0;
    if (size.height > 0) maxLines = platform::ui::linesFittingHeight(size.height, *font, attributes.lineSpacing);
    auto layout = platform::ui::layoutText(text, *font, size.width, maxLines, attributes.lineSpacing);
    return CGRectMake(0, 0, layout.size.width, layout.size.height);
}

void drawInRect(std::string_view text, CGRect rect, const NSTextAttributes& attributes) {
    CGContext* c = UIGraphicsGetCurrentContext();
    if (!c) return;
    DrawOperation op(DrawOperation::Kind::Text);
    op.rect = rect;
    op.text = std::string(text);
    op.font = fontOf(attributes);
    op.color = attributes.foregroundColor ? attributes.foregroundColor : UIColor::blackColor();
    op.lineSpacing = std::max(0.0, attributes.lineSpacing);
    c->record(std::move(op));
}

void drawAtPoint(std::string_view text, CGPoint point, const NSTextAttributes& attributes) {
    CGSize size = sizeWithAttributes(text, attributes);
    drawInRect(text, CGRectMake(point.x, point.y, size.width, size.height), attributes);
}
}  // namespace NSStringDrawing
