#include "binary/skel.h"
#include "morvane/errors.h"

namespace morvane::binary {

// Not built yet: the 4x forms.
void Read4x(Input& input, Form, const Header&, TJSONDocument&) {
  Input::FailAt(input.Offset(), "the 4x binary form is not read yet");
}
void Write4x(const TJSONObject&, Form, Output&) {
  throw EJSONException("the 4x binary form is not written yet");
}

}  // namespace morvane::binary
