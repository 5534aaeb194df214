// Morvane engine: the scanner's slow paths, out of the hot loops: strings
// with escapes or line breaks to make canonical, and telling where a
// refused text went wrong.
#include "json/json_scan.h"

namespace morvane {

bool IsPlainText(std::string_view text) {
  for (unsigned char c : text)
    if (kPlainTable.cls[c] != kPlainByte) return false;
  return true;
}

TJSONString JsonScanner::DecodeString(const char* start) {
  scratch_.assign(start, static_cast<std::size_t>(p_ - start));
  for (;;) {
    // A run of bytes taken as they are, appended at once; eight bytes at a
    // time while none of them needs a look.
    const char* run = p_;
    for (;;) {
      std::uint64_t w;
      while (end_ - p_ >= 8 && (std::memcpy(&w, p_, 8), !HasEscapedByte(w))) p_ += 8;
      if (p_ >= end_ || table_[static_cast<unsigned char>(*p_)] == kStopByte) break;
      ++p_;
    }
    if (p_ > run) scratch_.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ >= end_) Refuse(reason::kEndOfText, end_);
    char c = *p_;
    if (c == '"') {
      ++p_;
      break;
    }
    if (c == '\\') {
      const char* backslash = p_;
      if (++p_ >= end_) Refuse(reason::kEndOfText, end_);
      switch (*p_++) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
          if (end_ - p_ < 4) Refuse(reason::kInvalidEscape, backslash);
          unsigned cu = 0;
          for (int i = 0; i < 4; ++i) {
            int h = HexValue(p_[i]);
            if (h < 0) Refuse(reason::kInvalidEscape, backslash);
            cu = cu * 16 + static_cast<unsigned>(h);
          }
          p_ += 4;
          // One code unit each; surrogates are held alone, unpaired.
          AppendUtf8(scratch_, cu);
          break;
        }
        default: Refuse(reason::kInvalidEscape, backslash);
      }
    } else {
      // In canonical text: CR LF, a lone CR and a lone LF each read as one
      // CR LF.
      ++p_;
      if (c == '\r' && p_ < end_ && *p_ == '\n') ++p_;
      scratch_ += "\r\n";
    }
  }
  if (!IsModelUtf8(reinterpret_cast<const unsigned char*>(scratch_.data()),
                   reinterpret_cast<const unsigned char*>(scratch_.data() + scratch_.size())))
    Refuse(reason::kInvalidUtf8, start - 1);
  std::string_view kept = doc_->Keep(scratch_);
  return TJSONString(kept, false, IsPlainText(kept));
}

ParseError JsonScanner::Locate(const Refused& refused) const {
  const char* at = std::max(refused.at, lineStart_);
  std::size_t line = 1 + lostBreaks_;
  const char* lineStart = lostLineStart_ != nullptr && lostLineStart_ > lineStart_ ? lostLineStart_
                                                                                   : lineStart_;
  for (const char* q = lineStart_; q < at; ++q) {
    if (IsLineBreak(q)) {
      ++line;
      lineStart = std::max(lineStart, q + 1);
    }
  }
  return ParseError{refused.reason, line, static_cast<std::size_t>(at - lineStart) + 1};
}

}  // namespace morvane
