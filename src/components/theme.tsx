import { useLocalStorage } from "@quendelworth/utils";
import { Moon, Sun } from "lucide-react";
import { useEffect } from "react";
import { z } from "zod";
import { DropdownMenuItem } from "@/components/ui/dropdown-menu";

export const themeSchema = z.enum(["dark", "light"]);
export type Theme = z.infer<typeof themeSchema>;

/** The stored theme; keeps the class "dark" on the document element in step with it. */
export function useTheme(): [Theme, (theme: Theme) => void] {
  const [theme, setTheme] = useLocalStorage<Theme>("theme", "dark", themeSchema);
  useEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
  }, [theme]);
  return [theme, setTheme];
}

/** Settings-menu item that switches between the light and the dark theme. */
export function DropdownModeToggle() {
  const [theme, setTheme] = useTheme();
  return (
    <DropdownMenuItem onSelect={() => setTheme(theme === "light" ? "dark" : "light")}>
      {theme === "light" ? <Sun /> : <Moon />}
      {theme === "dark" ? "Set Light" : "Set Dark"}
    </DropdownMenuItem>
  );
}
