/*
 * Fills the error slot of an import's context, either unconditionally or only while it is empty,
 * so an earlier reason survives.
 */
#include "xml/deserialization_context.hpp"

namespace VXml {

void setContextError(DeserializationContext& context, std::string_view reason) {
    context.error = ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", reason);
}

void setContextErrorIfNone(DeserializationContext& context, std::string_view reason) {
    if (!context.error) {
        setContextError(context, reason);
    }
}

}  // namespace VXml
