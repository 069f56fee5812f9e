import { BLACK_LOGO, WHITE_LOGO } from "@/components/feedback";
import { useTheme } from "@/components/theme";
import { cn } from "@/lib/utils";

export function QuendelworthTextLogo({ className }: { className?: string }) {
  const [theme] = useTheme();
  return <img src={theme === "light" ? BLACK_LOGO : WHITE_LOGO} alt="quendelworth logo" className={cn("h-8", className)} />;
}
