export { hasBridge, invoke, errorText, createChannel, NO_BRIDGE, type HostChannel } from "./client";
export * from "./commands";
export * from "./plugins";
export * from "./events";
export * from "./types";
