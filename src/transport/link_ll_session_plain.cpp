// The WebSocket session over plain TCP.
#include "transport/link_ll_session_impl.ipp"

template class LinkLlSession<PlainWebsocketLayer>;
