// Drives the executable's MCP server with the current major version of the
// official MCP TypeScript client (@modelcontextprotocol/client), which
// negotiates the newest protocol revision and asks a server for its tools
// only when the server declares them.
//
//   node mcp_client_v2.js EXE PLAN_JSON
//
// EXE is a program path or a JSON array of the program and its first
// arguments; the server is started as EXE --mcp with this process's
// environment. PLAN_JSON is a JSON array of tool calls {"name", "arguments"}.
// Prints one JSON line per step: {"server", "protocol", "capabilities"}
// after connecting, {"tools": [{name, title, annotations}]} after listing,
// then {"call": i, "result": result} per call. Any failure, and any warning
// the client prints, ends the process with status 1 and the reason on stderr.
const { Client } = require('@modelcontextprotocol/client');
const { StdioClientTransport } = require('@modelcontextprotocol/client/stdio');

const ANSWER_WAIT_MS = 30000;

function emit(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

async function main() {
  const [exe, planText] = process.argv.slice(2);
  const plan = JSON.parse(planText || '[]');
  const server = exe.startsWith('[') ? JSON.parse(exe) : [exe];
  // A client that quietly shows no tools says so only as a warning.
  // Whatever it logs is kept off standard output, which carries only the
  // steps.
  const warnings = [];
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    console[level] = (...args) => warnings.push(args.join(' '));
  }
  const transport = new StdioClientTransport({
    command: server[0],
    args: [...server.slice(1), '--mcp'],
    env: { ...process.env },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'plugin-github-tests', version: '1.0.0' });
  await client.connect(transport, { timeout: ANSWER_WAIT_MS });
  emit({
    server: client.getServerVersion(),
    protocol: transport.protocolVersion || client.getNegotiatedProtocolVersion?.() || null,
    capabilities: client.getServerCapabilities(),
  });
  const listed = await client.listTools(undefined, { timeout: ANSWER_WAIT_MS });
  emit({ tools: listed.tools.map((t) => ({ name: t.name, title: t.title, annotations: t.annotations })) });
  for (let i = 0; i < plan.length; i++) {
    const result = await client.callTool(plan[i], { timeout: ANSWER_WAIT_MS });
    emit({ call: i, result });
  }
  await client.close();
  if (warnings.length) throw new Error('client warnings: ' + warnings.join('; '));
}

main().then(
  () => process.exit(0),
  (err) => {
    process.stderr.write(`mcp_client_v2: ${err && err.stack ? err.stack : err}\n`);
    process.exit(1);
  });
