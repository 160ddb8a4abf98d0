// The WebSocket session over plain TCP.
#include "transport/detail/link_ll_session_impl.ipp"

template class LinkLlSession<PlainWebsocketLayer>;
