// The WebSocket session over TLS.
#include "transport/detail/link_ll_session_impl.ipp"

template class LinkLlSession<TlsWebsocketLayer>;
