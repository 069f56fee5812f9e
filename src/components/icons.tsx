import { FileText, Folder, Hash, MessageSquare, SquareCheck, User } from "lucide-react";
import { cn } from "@/lib/utils";

type IconProps = { className?: string };

export const QwNoteIcon = ({ className }: IconProps) => <FileText className={cn("h-4 w-4", className)} />;
export const QwTodoIcon = ({ className }: IconProps) => <SquareCheck className={cn("h-4 w-4", className)} />;
export const QwTagIcon = ({ className }: IconProps) => <Hash className={cn("h-4 w-4", className)} />;
export const QwCollectionIcon = ({ className }: IconProps) => <Folder className={cn("h-4 w-4", className)} />;
export const QwChatIcon = ({ className }: IconProps) => <MessageSquare className={cn("h-4 w-4", className)} />;
export const QwUserIcon = ({ className }: IconProps) => <User className={cn("h-4 w-4", className)} />;
