// The page's one bridge client, on the host's transport (none in a plain browser).
import { createClient, type BridgeClient } from "./client.ts";
import { hostTransport } from "./transport.ts";

export const client: BridgeClient = createClient(hostTransport);
