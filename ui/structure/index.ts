export * from "./tree";
export * from "./text";
export * from "./errors";
export * from "./input";
export * from "./model";
export * from "./prompt";
export * from "./validate";
export * from "./structure";
