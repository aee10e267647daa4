#!/bin/sh
# Named by TAVLO_MCP_APP in the tests: "the application" that tavlo-mcp starts.
exec node "$(dirname "$0")/fake-app.mjs" "$@"
