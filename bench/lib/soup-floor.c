// The least a libsoup server does for a request: one loop, one handler answering FILE's bytes,
// the same listen backlog as the server. Prints its port, then serves until killed. Beside the
// server and nginx in a burst, it shows how much of the server's time is libsoup's own.
// usage: soup-floor FILE
#include <libsoup/soup.h>
#include <stdio.h>

static GBytes* body;

static void answer(SoupServer* s, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
  (void)s, (void)path, (void)query, (void)data;
  soup_server_message_set_status(msg, 200, NULL);
  soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), "application/json", NULL);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
}

int main(int argc, char** argv) {
  gchar* text;
  gsize len;
  GError* err = NULL;
  if (argc != 2 || !g_file_get_contents(argv[1], &text, &len, &err)) return 2;
  body = g_bytes_new_take(text, len);
  SoupServer* server = soup_server_new(NULL, NULL);
  soup_server_add_handler(server, NULL, answer, NULL, NULL);
  GSocket* sock = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &err);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* sa = g_inet_socket_address_new(loopback, 0);
  if (sock) g_socket_set_listen_backlog(sock, 65535);
  if (!sock || !g_socket_bind(sock, sa, TRUE, &err) || !g_socket_listen(sock, &err) ||
      !soup_server_listen_socket(server, sock, 0, &err)) {
    fprintf(stderr, "soup-floor: %s\n", err->message);
    return 1;
  }
  GInetSocketAddress* local = G_INET_SOCKET_ADDRESS(g_socket_get_local_address(sock, NULL));
  printf("%u\n", g_inet_socket_address_get_port(local));
  fflush(stdout);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
