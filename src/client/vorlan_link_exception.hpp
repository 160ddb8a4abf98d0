#pragma once

#include <exception>
#include <string>

#include "json_common/logging/error_object.hpp"

// What the raising client throws: the error exactly as the operation returned it, and its text,
// formatted once here so that what() never allocates or fails.
class VorlanLinkException : public std::exception {
public:
    explicit VorlanLinkException(const ErrorObject& error);

    const char* what() const noexcept override;

    ErrorObject error;
    std::string message;
};
