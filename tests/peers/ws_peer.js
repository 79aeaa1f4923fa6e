// A WebSocket server on the npm `ws` package, for the WebSocket client tests.
//
//   node ws_peer.js [--cert CERT --key KEY]
//
// Listens on 127.0.0.1 on a port the system picks (TLS when a certificate is
// given), prints {"port": N} as its first line, then one JSON line per event
// it sees. Behaviour by request path:
//   /echo       echoes every message with its type; logs {"got": type, "len": n}
//   /ping       sends a ping "ping-payload-7", then the text "after ping";
//               logs {"pong": payload} when the pong arrives
//   /close      sends "bye" and a close frame (1000)
//   /fragment   sends "frag" + "ment" as two fragments, then "whole"
//   /big?n=N    sends one binary message of N bytes, then "small"
//   /http200    answers the upgrade with a plain 200
//   /headers    sends back, as one JSON text, the request's X-Extra,
//               X-Second and Sec-WebSocket-Key headers
// Every connection end is logged as {"closed": code}.
const fs = require("fs");
const http = require("http");
const https = require("https");
const { WebSocketServer } = require("ws");

const args = process.argv.slice(2);
const opt = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : null; };
const log = (o) => process.stdout.write(JSON.stringify(o) + "\n");

const server = opt("--cert")
  ? https.createServer({ cert: fs.readFileSync(opt("--cert")), key: fs.readFileSync(opt("--key")) })
  : http.createServer();
const wss = new WebSocketServer({ noServer: true, maxPayload: 8 * 1024 * 1024 });

server.on("upgrade", (req, socket, head) => {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/http200") {
    socket.end("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
    log({ refused: url.pathname });
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => serve(ws, url, req));
});

function serve(ws, url, req) {
  log({ open: url.pathname });
  ws.on("close", (code) => log({ closed: code }));
  ws.on("error", (e) => log({ error: String(e.message) }));
  switch (url.pathname) {
    case "/echo":
      ws.on("message", (data, isBinary) => {
        log({ got: isBinary ? "binary" : "text", len: data.length });
        ws.send(data, { binary: isBinary });
      });
      break;
    case "/ping":
      ws.on("pong", (data) => log({ pong: data.toString() }));
      ws.ping("ping-payload-7");
      ws.send("after ping");
      break;
    case "/close":
      ws.send("bye");
      ws.close(1000);
      break;
    case "/fragment":
      ws.send("frag", { fin: false });
      ws.send("ment", { fin: true });
      ws.send("whole");
      break;
    case "/big":
      ws.send(Buffer.alloc(Number(url.searchParams.get("n")), 0x61), { binary: true });
      ws.send("small");
      break;
    case "/headers":
      ws.send(JSON.stringify({ extra: req.headers["x-extra"], second: req.headers["x-second"],
                               key: req.headers["sec-websocket-key"] }));
      break;
  }
}

server.listen(0, "127.0.0.1", () => log({ port: server.address().port }));
process.on("SIGTERM", () => process.exit(0));
