CREATE OR REPLACE FUNCTION vor4_get_object_name(usekey varchar, typekey varchar)
  RETURNS varchar
  LANGUAGE plpgsql STABLE
  SET search_path FROM CURRENT
AS $body$
-- ==========================================================================================
-- vor4_get_object_name
-- Turns a key of a query statistics row into a list of names separated by ", ".
-- typekey 'F' (either case): usekey is a folder key, folder identifiers joined by full stops,
-- e.g. "12.34"; each is shown by its folder name.
-- typekey 'I': usekey is an item key as vor4_get_item_name returns it, entries "identifier,code"
-- joined by full stops; each is shown by its item name followed by the suffix of its aggregate
-- code (1 SUM, 2 AVG, 3 COUNT, 4 MAX, 5 MIN, any other none).
-- The result holds at most 1999 characters of names; when a name does not fit, "*" is
-- appended and the list ends there. An empty result is null.
--
-- As on the native server, an empty text counts as null: an empty entry is no number and finds
-- no row, and a lookup that finds no row keeps the name read before. A number is read as the
-- native to_number() reads it (blanks around it, a sign or an exponent are taken); anything
-- else fails as an invalid number.
-- The tables are named without their schema and found through the search path in force when the
-- function was created (the repository owner's schema), as the native function finds them in its
-- own schema whoever calls it.
-- ==========================================================================================
DECLARE
	names	text;
	elem_name	text;
	found_name	text;
	key_entry	text;
	id_text	text;
	code_text	text;
	key_is_folder	boolean;
	key_is_item	boolean;
	elem_id	numeric;
	agg_code	numeric;
	suffix	text;
	added_length	integer;
	entry_no	integer := 0;
	start_pos	integer := 1;
	stop_pos	integer;
	more_entries	boolean := true;
BEGIN
	names := NULL;
	key_is_folder := coalesce(upper(typekey) = 'F', false);
	key_is_item := coalesce(upper(typekey) = 'I', false);

	WHILE more_entries LOOP
		-- the next entry runs up to the entry_no-th full stop, which is the first one from
		-- start_pos on, or to the end of the key
		entry_no := entry_no + 1;
		stop_pos := coalesce(strpos(substr(usekey, start_pos), '.'), 0);
		more_entries := stop_pos <> 0;
		IF more_entries THEN
			stop_pos := start_pos + stop_pos - 1;
			key_entry := substr(usekey, start_pos, stop_pos - start_pos);
			start_pos := stop_pos + 1;
		ELSE
			key_entry := substr(usekey, start_pos);
		END IF;

		IF key_is_folder THEN
			id_text := key_entry;
			code_text := '0';
		ELSIF length(key_entry) > 2 THEN
			-- "identifier,code": the code is the last digit
			id_text := substr(key_entry, 1, length(key_entry) - 2);
			code_text := right(key_entry, 1);
		ELSE
			id_text := NULL;
			code_text := right(key_entry, 1);
		END IF;
		id_text := nullif(id_text, '');
		code_text := nullif(code_text, '');
		IF id_text !~ '^\s*[-+]?[0-9]+([eE][-+]?[0-9]+)?\s*$' THEN
			RAISE EXCEPTION 'invalid number "%" in key "%"', id_text, usekey
				USING ERRCODE = 'invalid_text_representation';
		END IF;
		IF code_text !~ '^[0-9]$' THEN
			RAISE EXCEPTION 'invalid number "%" in key "%"', code_text, usekey
				USING ERRCODE = 'invalid_text_representation';
		END IF;
		elem_id := id_text::numeric;
		agg_code := code_text::numeric;

		-- a lookup that finds no row keeps the name read before
		IF key_is_folder THEN
			SELECT obj_name INTO found_name FROM vor4_objs WHERE obj_id = elem_id;
			IF FOUND THEN
				elem_name := found_name;
			END IF;
		ELSIF key_is_item THEN
			SELECT exp_name INTO found_name FROM vor4_expressions WHERE exp_id = elem_id;
			IF FOUND THEN
				elem_name := found_name;
			END IF;
		END IF;

		-- the suffix of the aggregate code, and what the entry adds after the first (", " and suffix)
		IF agg_code = 1 THEN
			suffix := ' SUM';
			added_length := 6;
		ELSIF agg_code = 2 THEN
			suffix := ' AVG';
			added_length := 6;
		ELSIF agg_code = 3 THEN
			suffix := ' COUNT';
			added_length := 8;
		ELSIF agg_code = 4 THEN
			suffix := ' MAX';
			added_length := 6;
		ELSIF agg_code = 5 THEN
			suffix := ' MIN';
			added_length := 6;
		ELSE
			suffix := NULL;
			added_length := 2;
		END IF;

		IF entry_no = 1 THEN
			names := concat(elem_name, suffix);
		ELSIF coalesce(length(names), 0) + coalesce(length(elem_name), 0) + added_length > 1999 THEN
			-- the name does not fit: mark the list as cut and stop
			names := concat(names, '*');
			more_entries := false;
		ELSE
			names := concat(names, ', ', elem_name, suffix);
		END IF;
	END LOOP;

	RETURN nullif(names, '');
END
$body$
