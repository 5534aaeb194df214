#include "binary/skel.h"
#include "morvane/errors.h"

namespace morvane::binary {

// Not built yet: the 3x forms.
void Read3x(Input& input, Form, const Header&, TJSONDocument&) {
  Input::FailAt(input.Offset(), "the 3x binary form is not read yet");
}
void Write3x(const TJSONObject&, Form, Output&) {
  throw EJSONException("the 3x binary form is not written yet");
}

}  // namespace morvane::binary
