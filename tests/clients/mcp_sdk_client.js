// Drives the executable's MCP server with the official MCP TypeScript SDK
// client, as an assistant host would: one stdio connection, requests one at
// a time, each answer awaited with the pipe held open.
//
//   node mcp_sdk_client.js EXE PLAN_JSON
//
// PLAN_JSON is a JSON array of tool calls, each {"name": ..., "arguments": ...}.
// The server is started as `EXE --mcp` with this process's environment.
// Prints one JSON line per step: {"server": serverInfo} after connecting,
// {"tools": [names]} after listTools, then {"call": i, "result": result} per
// call. Any failure ends the process with status 1 and the reason on stderr.
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

// Longest wait for one answer: the slowest call of a plan, under the
// sanitizers, stays well below it.
const ANSWER_WAIT_MS = 30000;

function emit(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

async function main() {
  const [exe, planText] = process.argv.slice(2);
  const plan = JSON.parse(planText || '[]');
  // The server: a program path, or a JSON array of the program and its first
  // arguments (wine and the .exe, for the Windows build).
  const server = exe.startsWith('[') ? JSON.parse(exe) : [exe];
  const transport = new StdioClientTransport({
    command: server[0],
    args: [...server.slice(1), '--mcp'],
    env: { ...process.env },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'plugin-github-tests', version: '1.0.0' });
  await client.connect(transport, { timeout: ANSWER_WAIT_MS });
  emit({ server: client.getServerVersion() });
  const listed = await client.listTools(undefined, { timeout: ANSWER_WAIT_MS });
  emit({ tools: listed.tools.map((t) => t.name) });
  for (let i = 0; i < plan.length; i++) {
    const result = await client.callTool(plan[i], undefined, { timeout: ANSWER_WAIT_MS });
    emit({ call: i, result });
  }
  await client.close();
}

main().then(
  () => process.exit(0),
  (err) => {
    process.stderr.write(`mcp_sdk_client: ${err && err.stack ? err.stack : err}\n`);
    process.exit(1);
  });
