/**
 * Finds the toolchain and installs the service that the other functions use. It waits for the
 * project's language server, which can take minutes. Called again with the same values it does
 * nothing; with other values it replaces the service.
 *
 * @param logDir Logs go to `sidlow-mcp-server/logs` below this directory.
 * @param projectPath The project root, or a directory up to three levels above it.
 * @param installPath The IDE install, or a directory up to three levels above or below it.
 * @param baseUrl The vision model's chat-completions service, for `verify_ui`.
 * @param apiKey The key of that service.
 * @param modelName The model to ask.
 */
export function init(
  logDir: string,
  projectPath: string,
  installPath: string,
  baseUrl?: string | null,
  apiKey?: string | null,
  modelName?: string | null,
): Promise<void>;

/** Asks the build tool's daemon to stop, and resolves with "stop success". The tools stay usable. */
export function stop(): Promise<string>;

/**
 * Runs a tool, and resolves with the JSON text of its MCP tool result. Rejects when the arguments
 * cannot be read or the tool ends with an MCP error.
 *
 * @param argumentsJson The tool's arguments, as JSON text.
 */
export function callTool(name: string, argumentsJson: string): Promise<string>;

/** The JSON text of the catalogue: an array of `{ name, description, inputSchema }`. */
export function listTools(): string;
