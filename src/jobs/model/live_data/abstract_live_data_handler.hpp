#pragma once

// Base of objects that consume the live-data messages of one kind of job; a job's live-data
// handler list holds a function that forwards each message to such an object's call operator.
template <class Message>
class AbstractLiveDataHandler {
public:
    virtual ~AbstractLiveDataHandler() = default;
    virtual void operator()(const Message& message) = 0;
};
