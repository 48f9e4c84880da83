// The server catalogue: one page of servers for a query and filters, and one server's page.
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/content/server_catalog.h"

namespace vorn::cmd {

void register_servers_commands() {
  register_command("servers_search", [](const Args& a, Context&) -> Result<ordered_json> {
    const ServerQuery q = TRY(a.record<ServerQuery>("request", read_server_query));
    return to_json(TRY(search_server_catalogue(q)));
  });
  register_command("servers_details",
                   [](const Args& a, Context&) { return servers_details(a.trimmed("projectId")); });
}

}  // namespace vorn::cmd
