import { Download } from "lucide-react";
import { Button } from "@/components/ui/button";
import { ENVIRONMENT } from "@/env";
import { useUpdateStore } from "./update-store";

/** The header's "Update Ready" button; nothing in "dev" or before an update is installed. */
export function UpdateStatus() {
  const state = useUpdateStore((s) => s.state.state);
  const install = useUpdateStore((s) => s.install);
  if (ENVIRONMENT === "dev" || state !== "ready_to_restart") return null;
  return (
    <Button
      variant="outline"
      size="xs"
      onClick={install}
      className="h-6 gap-2 border-orange-200 bg-orange-50 text-orange-700 transition-all duration-200 hover:border-orange-300 hover:bg-orange-100"
    >
      <Download className="h-4 w-4" />
      Update Ready
    </Button>
  );
}
