#include "doorkit/door_line.h"

#include "protocol/utf8_line.h"

namespace quandrix {

void DoorLine::Open(const DoorState& record) {
    line_ = &openLine_(record, kind);
    line_->Open();
}

void DoorLine::SeeAsUtf8() {
    utf8Line_ = std::make_unique<Utf8Line>(*line_);
    line_ = utf8Line_.get();
}

}  // namespace quandrix
