import type { PartsVersion } from "../../store/captures";
import { Segmented } from "./Segmented";

const VERSION_OPTIONS = [
  { value: "cleaned" as const, label: "Cleaned" },
  { value: "original" as const, label: "Original" },
];

export function VersionControl({
  value,
  onChange,
}: {
  value: PartsVersion;
  onChange: (version: PartsVersion) => void;
}) {
  return <Segmented options={VERSION_OPTIONS} value={value} onChange={onChange} label="Version" />;
}
